// settings.json as it is read at start: any bytes must decode or fail with an exception, and
// what decodes must survive being written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common/JsonRead.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/AppSettingsStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::AppSettings settings;
    try {
        settings = corvane::parseJsonDocument(text).get<corvane::AppSettings>();
    } catch (const std::exception&) {
        return 0;
    }
    std::string written;
    try {
        written = corvane::AppSettingsStore::encode(settings);
    } catch (const corvane::SettingsEncodingError&) {
        return 0;  // a value JSON cannot hold is refused, never written as something else
    }
    // Written settings are never nested deeper than the reader accepts.
    const auto reread = corvane::parseJsonDocument(written).get<corvane::AppSettings>();
    if (corvane::AppSettingsStore::encode(reread) != written) __builtin_trap();
    return 0;
}
