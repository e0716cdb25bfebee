/*
 * Maps source ids to their JSON text and back; saved settings hold these texts, so changing one
 * makes entries written earlier fail to decode.
 */
#include "automation/AutomationSourceID.hpp"

#include <string>

#include "core/common/JsonRead.hpp"

namespace corvane {

std::string_view toString(AutomationSourceID id) {
    switch (id) {
        case AutomationSourceID::calDAV:
            return "caldav";
        case AutomationSourceID::localHTTPAPI:
            return "local_http_api";
        case AutomationSourceID::windowObserver:
            return "window_observer";
    }
    // Reached only by a value that is no enumerator, such as one made by a cast.
    return "caldav";
}

std::optional<AutomationSourceID> automationSourceIDFromString(std::string_view text) {
    // The match is exact and case-sensitive: "caldav" is found, "CalDAV" gives none.
    for (const auto id : allAutomationSourceIDs)
        if (toString(id) == text) return id;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const AutomationSourceID& id) {
    j = std::string(toString(id));
}

void from_json(const nlohmann::json& j, AutomationSourceID& id) {
    const auto text = json_read::readValue<std::string>(j);
    const auto parsed = automationSourceIDFromString(text);
    if (!parsed) throw JsonDecodeError("unknown automation source \"" + text + "\"");
    id = *parsed;
}

}  // namespace corvane
