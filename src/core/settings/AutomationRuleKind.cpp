/*
 * Converts rule kinds to and from text through one table, so writing and reading cannot disagree
 * on a spelling.
 */
#include "core/settings/AutomationRuleKind.hpp"

#include "core/common/EnumText.hpp"

namespace corvane {
namespace {

// A new kind needs a row and a larger count here, and a place in allAutomationRuleKinds to get a
// default rule.
constexpr enum_text::Table<AutomationRuleKind, 1> kTexts{
    {{AutomationRuleKind::calendarAutopilot, "calendar_autopilot"}}};

}  // namespace

std::string_view toString(AutomationRuleKind value) {
    return enum_text::toText(kTexts, value);
}

std::optional<AutomationRuleKind> automationRuleKindFromString(std::string_view text) {
    return enum_text::fromText(kTexts, text);
}

void to_json(nlohmann::json& j, const AutomationRuleKind& value) {
    j = std::string(toString(value));
}

void from_json(const nlohmann::json& j, AutomationRuleKind& value) {
    value = enum_text::fromJson(kTexts, j, "automation rule kind");
}

}  // namespace corvane
