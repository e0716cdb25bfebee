#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/AppSettings.hpp"

namespace corvane {
class SecretStoreProtocol;
}
namespace corvane::localapi {

// What a settings document sent to the API changes: the settings to save and the secret
// store changes that go with them. Deciding it touches nothing, so a refused document has
// no effect at all.
struct SettingsChange {
    struct SecretWrite {
        std::string key;
        std::string value;
    };
    AppSettings settings;
    std::vector<SecretWrite> writes;     // before the settings are saved
    std::vector<std::string> deletions;  // after they were saved; none the settings still name
};

// Turns the settings into the API's grouped document, every secret masked and no secret
// store reference shown, and a document back into settings.
//
// Refused with 400 (the API is reachable by anything that holds its key, so it must not be a
// way to more than the settings themselves): a masked secret sent with a changed destination
// (it would go to a host the caller chose), a new or changed command-line assistant entry
// (it runs commands as the user), a changed storage root, counts that are not whole numbers, and
// whatever the settings' own limits refuse (settingsRefusal: texts too long, counts out of
// range, a port outside 1-65535, a bind host that does not name the loopback address, entry ids
// outside [A-Za-z0-9_-]{1,64}). References are never taken from the document.
class LocalAPISettingsMapper {
  public:
    explicit LocalAPISettingsMapper(std::shared_ptr<SecretStoreProtocol> keychainStore);

    nlohmann::json settingsPayload(const AppSettings& settings) const;
    // Throws the 400 APIError of the first entry or key that is refused.
    SettingsChange applyGroupedSettingsPayload(const nlohmann::json& payload,
                                               const AppSettings& stored) const;

    // "***", or a text beginning with two U+2022 bullets: the stored secret stays.
    static bool isMaskedSecret(std::string_view value);

  private:
    std::string secretMask(const std::optional<std::string>& reference) const;

    std::shared_ptr<SecretStoreProtocol> keychainStore_;
};

}  // namespace corvane::localapi
