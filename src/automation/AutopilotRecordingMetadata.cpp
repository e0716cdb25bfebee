/*
 * Converts the metadata of an autopilot recording to and from JSON and reads it from a meeting
 * folder, where a missing file and one that cannot be decoded both give none.
 */
#include "automation/AutopilotRecordingMetadata.hpp"

#include "core/common/AtomicFile.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutopilotRecordingMetadata& metadata) {
    // Made an object up front, so that metadata with no value set is still written in the form
    // from_json asks for.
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

std::optional<AutopilotRecordingMetadata> readAutopilotRecordingMetadata(
    const std::filesystem::path& meetingFolder) {
    // Errors of the JSON checks, the JSON library and the file system all become none; other
    // exceptions, such as std::bad_alloc, reach the caller.
    try {
        const auto text = readFileIfExists(meetingFolder / kAutopilotMetadataFileName);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text).get<AutopilotRecordingMetadata>();
    } catch (const JsonDecodeError&) {
    } catch (const nlohmann::json::exception&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    return std::nullopt;
}

}  // namespace corvane
