// An entry's open configuration payload: any JSON text must read into a payload or fail with
// JsonDecodeError, and a payload must turn back into the JSON it came from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common/JsonRead.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::ConfigurationPayload payload;
    try {
        payload = corvane::payloadFromJson(corvane::parseJsonDocument(text));
    } catch (const std::exception&) {
        return 0;
    }
    const nlohmann::json back = corvane::jsonObject(payload);
    if (corvane::payloadFromJson(back) != payload) __builtin_trap();
    // A typed configuration reads it, or falls back whole.
    (void)corvane::ConfigurationPayloadCodec::decode(payload, corvane::FluidAudioSTTConfig{});
    return 0;
}
