#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace corvane {

// The automation sources; the text is stored in the settings and sent by the local HTTP API.
enum class AutomationSourceID { calDAV, localHTTPAPI, windowObserver };

inline constexpr std::array<AutomationSourceID, 3> allAutomationSourceIDs{
    AutomationSourceID::calDAV, AutomationSourceID::localHTTPAPI, AutomationSourceID::windowObserver};

std::string_view toString(AutomationSourceID id);
std::optional<AutomationSourceID> automationSourceIDFromString(std::string_view text);

void to_json(nlohmann::json& j, const AutomationSourceID& id);
void from_json(const nlohmann::json& j, AutomationSourceID& id);

}  // namespace corvane
