// A settings document sent to the local API: any JSON object is either refused with the API's
// own 400 or turned into settings, with secret changes that only name keys of the new settings
// or keys to delete that those settings no longer name, and the masked answer can be written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "core/common/JsonRead.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/settings/SecretFields.hpp"
#include "localapi/APIError.hpp"
#include "localapi/LocalAPISettingsMapper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    try {
        document = corvane::parseJsonDocument(text);
    } catch (const std::exception&) {
        return 0;
    }
    if (!document.is_object()) return 0;
    const corvane::localapi::LocalAPISettingsMapper mapper(std::make_shared<corvane::InMemorySecretStore>());
    corvane::localapi::SettingsChange change;
    try {
        change = mapper.applyGroupedSettingsPayload(document, corvane::AppSettings::defaultSettings());
    } catch (const corvane::localapi::APIError& error) {
        if (error.status != 400) __builtin_trap();
        return 0;
    }
    std::set<std::string> named;
    corvane::forEachSecretPayload(
        change.settings, [&](corvane::ConfigurationPayload& payload, const corvane::SecretField& field) {
            if (corvane::secretText(payload, field)) __builtin_trap();
            if (const auto reference = corvane::secretReference(payload, field)) named.insert(*reference);
        });
    for (const auto& key : change.deletions)
        if (named.contains(key)) __builtin_trap();
    (void)mapper.settingsPayload(change.settings).dump();
    return 0;
}
