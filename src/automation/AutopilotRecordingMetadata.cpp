#include "automation/AutopilotRecordingMetadata.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutopilotRecordingMetadata& metadata) {
    j = nlohmann::json::object();
    writeOptional(j, "calendarEventUID", metadata.calendarEventUID);
    writeOptional(j, "systemSpeakersOverride", metadata.systemSpeakersOverride);
    writeOptional(j, "calendarEvent", metadata.calendarEvent);
}

void from_json(const nlohmann::json& j, AutopilotRecordingMetadata& metadata) {
    requireObject(j);
    readField(j, "calendarEventUID", metadata.calendarEventUID);
    readField(j, "systemSpeakersOverride", metadata.systemSpeakersOverride);
    readField(j, "calendarEvent", metadata.calendarEvent);
}

}  // namespace corvane
