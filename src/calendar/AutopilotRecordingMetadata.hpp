#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/CalendarEvent.hpp"

namespace corvane {

// What a calendar recording needs to carry past a quit or crash: its event, the event's uid
// and the speaker count for the system track. Stored per meeting as ".corvane-autopilot.json".
struct AutopilotRecordingMetadata {
    std::optional<std::string> calendarEventUID;
    std::optional<std::int64_t> systemSpeakersOverride;
    std::optional<CalendarEvent> calendarEvent;

    bool operator==(const AutopilotRecordingMetadata&) const = default;
};

// The file's name inside the meeting folder.
inline constexpr std::string_view kAutopilotMetadataFileName = ".corvane-autopilot.json";

// Absent members are left out, never null; on reading each may be missing or null.
void to_json(nlohmann::json& j, const AutopilotRecordingMetadata& metadata);
void from_json(const nlohmann::json& j, AutopilotRecordingMetadata& metadata);

// The file's text: compact, members in the order of the record's fields (null ones left out),
// whole-valued instants as integers and forward slashes escaped, as its readers expect.
std::string encodedMetadataFile(const AutopilotRecordingMetadata& metadata);

// The metadata stored in `meetingFolder`. A missing file, or one that is not JSON or holds a
// member of the wrong type, is no metadata: the recording is then treated as a plain one.
std::optional<AutopilotRecordingMetadata> readAutopilotRecordingMetadata(
    const std::filesystem::path& meetingFolder);

}  // namespace corvane
