/*
 * Replaces `out` with the payload member. The assignment comes last, so a wrong type or a failed
 * conversion throws with the old contents of `out` still in place.
 */
#include "core/settings/ConfigurationPayloadField.hpp"

#include <string>

#include "core/common/JsonRead.hpp"

namespace corvane {

void readPayloadField(const nlohmann::json& object, const char* key, ConfigurationPayload& out) {
    requireObject(object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.clear();
        return;
    }
    // Checked ahead of payloadFromJson so that the error names the key.
    if (!it->is_object())
        throw JsonDecodeError(std::string(key) + ": JSON value of the wrong type: expected an object");
    out = payloadFromJson(*it);
}

}  // namespace corvane
