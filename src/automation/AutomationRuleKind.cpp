/*
 * Maps rule kinds to their JSON text and back; the lookup by text goes through toString, so the
 * two directions cannot disagree.
 */
#include "automation/AutomationRuleKind.hpp"

#include <string>

#include "core/common/JsonRead.hpp"

namespace corvane {

std::string_view toString(AutomationRuleKind kind) {
    switch (kind) {
        case AutomationRuleKind::calendarAutopilot:
            return "calendar_autopilot";
    }
    // Reached only by a value that is no enumerator, such as one made by a cast.
    return "calendar_autopilot";
}

std::optional<AutomationRuleKind> automationRuleKindFromString(std::string_view text) {
    for (const auto kind : allAutomationRuleKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const AutomationRuleKind& kind) {
    j = std::string(toString(kind));
}

void from_json(const nlohmann::json& j, AutomationRuleKind& kind) {
    const auto text = json_read::readValue<std::string>(j);
    const auto parsed = automationRuleKindFromString(text);
    if (!parsed) throw JsonDecodeError("unknown automation rule kind \"" + text + "\"");
    // Assigned last, so an unknown text throws and leaves `kind` as it was.
    kind = *parsed;
}

}  // namespace corvane
