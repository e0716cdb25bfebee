/*
 * Maps automation sources to their stored text and back through one table shared by the writer,
 * the optional lookup and the JSON reader.
 */
#include "core/settings/AutomationSourceID.hpp"

#include "core/common/EnumText.hpp"

namespace corvane {
namespace {

// Saved settings hold these strings, so changing one would leave the old text in existing files
// without a match.
constexpr enum_text::Table<AutomationSourceID, 3> kTexts{
    {{AutomationSourceID::calDAV, "caldav"},
     {AutomationSourceID::localHTTPAPI, "local_http_api"},
     {AutomationSourceID::windowObserver, "window_observer"}}};

}  // namespace

std::string_view toString(AutomationSourceID value) {
    return enum_text::toText(kTexts, value);
}

std::optional<AutomationSourceID> automationSourceIDFromString(std::string_view text) {
    return enum_text::fromText(kTexts, text);
}

void to_json(nlohmann::json& j, const AutomationSourceID& value) {
    j = std::string(toString(value));
}

void from_json(const nlohmann::json& j, AutomationSourceID& value) {
    value = enum_text::fromJson(kTexts, j, "automation source");
}

}  // namespace corvane
