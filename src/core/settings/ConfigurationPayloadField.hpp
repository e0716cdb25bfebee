#pragma once
#include <nlohmann/json.hpp>

#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {

// Reads the `payload` member of a configuration entry: missing or null gives the empty
// payload, anything but a JSON object fails the read of the entry.
void readPayloadField(const nlohmann::json& object, const char* key, ConfigurationPayload& out);

}  // namespace corvane
