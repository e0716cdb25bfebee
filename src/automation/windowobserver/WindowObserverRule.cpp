/*
 * Tidies match rules, supplies the default one and converts rules to and from JSON. Decoding does
 * no trimming; that, and the id for a rule without one, is left to normalized(), which the
 * settings and the matcher both call.
 */
#include "automation/windowobserver/WindowObserverRule.hpp"

#include "core/common/JsonRequiredField.hpp"
#include "core/common/Unicode.hpp"
#include "core/settings/AutomationSettings.hpp"

namespace corvane {

WindowObserverRule WindowObserverRule::normalized() const {
    WindowObserverRule out = *this;
    // An id already present must survive, as it is part of a match's stable identity: a new one
    // would start the stable time over.
    if (out.id.empty()) out.id = makeLowercaseUUID();
    out.name = std::string(Unicode::trimWhitespace(name));
    out.applicationPattern = std::string(Unicode::trimWhitespace(applicationPattern));
    out.titlePattern = std::string(Unicode::trimWhitespace(titlePattern));
    return out;
}

const std::vector<WindowObserverRule>& WindowObserverRule::defaultRules() {
    // Built on the first call and kept, so later calls hand out the same list. With no title
    // pattern, the application name alone decides.
    static const std::vector<WindowObserverRule> rules{
        WindowObserverRule{.id = AutomationSettings::defaultWindowObserverRuleID(),
                           .enabled = true,
                           .name = "Zoom",
                           .applicationPattern = "zoom",
                           .titlePattern = ""}};
    return rules;
}

void to_json(nlohmann::json& j, const WindowObserverRule& rule) {
    j = nlohmann::json{{"id", rule.id},
                       {"enabled", rule.enabled},
                       {"name", rule.name},
                       {"applicationPattern", rule.applicationPattern},
                       {"titlePattern", rule.titlePattern}};
}

void from_json(const nlohmann::json& j, WindowObserverRule& rule) {
    readRequiredField(j, "id", rule.id);
    readRequiredField(j, "enabled", rule.enabled);
    readRequiredField(j, "name", rule.name);
    readRequiredField(j, "applicationPattern", rule.applicationPattern);
    readRequiredField(j, "titlePattern", rule.titlePattern);
}

}  // namespace corvane
