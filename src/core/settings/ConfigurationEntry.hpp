#pragma once
// The stored form every configuration entry (provider, source, rule) shares: its id, the
// members that say what kind of entry it is, whether it is enabled and its open payload.
#include <nlohmann/json.hpp>

#include "core/common/JsonRead.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "core/settings/ConfigurationPayloadField.hpp"

namespace corvane::configuration_entry {

// The entry without its kind members; the caller adds them.
template <typename Entry>
nlohmann::json toJson(const Entry& entry) {
    return nlohmann::json{
        {"id", entry.id}, {"enabled", entry.enabled}, {"payload", jsonObject(entry.payload)}};
}

// Reads id, the one kind member, enabled and payload, in that order.
template <typename Entry, typename Kind>
void fromJson(const nlohmann::json& j, Entry& entry, const char* kindKey, Kind& kind) {
    requireObject(j);
    readField(j, "id", entry.id);
    readField(j, kindKey, kind);
    readField(j, "enabled", entry.enabled);
    readPayloadField(j, "payload", entry.payload);
}

}  // namespace corvane::configuration_entry
