#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/SecureRandom.hpp"
#include "core/settings/AutomationSourceID.hpp"
#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {

// One automation source's entry in the settings. The source's typed settings live in the
// payload; each source's factory and typed view are defined beside its settings, in its own
// folder, and every typed write also sets the entry's `enabled` from the typed settings.
struct AutomationSourceConfiguration {
    std::string id = makeLowercaseUUID();
    AutomationSourceID source = AutomationSourceID::calDAV;
    bool enabled = true;
    ConfigurationPayload payload;

    bool operator==(const AutomationSourceConfiguration&) const = default;
};

void to_json(nlohmann::json& j, const AutomationSourceConfiguration& configuration);
void from_json(const nlohmann::json& j, AutomationSourceConfiguration& configuration);

}  // namespace corvane
