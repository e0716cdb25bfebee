#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace corvane {

// The kinds of automation rule; the text is the stored form.
enum class AutomationRuleKind { calendarAutopilot };

inline constexpr std::array<AutomationRuleKind, 1> allAutomationRuleKinds{
    AutomationRuleKind::calendarAutopilot};

std::string_view toString(AutomationRuleKind kind);
std::optional<AutomationRuleKind> automationRuleKindFromString(std::string_view text);

void to_json(nlohmann::json& j, const AutomationRuleKind& kind);
void from_json(const nlohmann::json& j, AutomationRuleKind& kind);

}  // namespace corvane
