/*
 * Converts the metadata of a calendar recording to and from JSON, and produces the exact text of
 * its file. to_json builds an ordinary object whose keys nlohmann sorts by name;
 * encodedMetadataFile then copies it into an ordered one, level by level, and escapes the slashes.
 * Reading goes the other way through from_json, which does not depend on member order. A new field
 * has to be added to to_json, from_json and the key list of its level.
 */
#include "calendar/AutopilotRecordingMetadata.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/common/AtomicFile.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {

// Keeps the members of `object` in the given order (the file is compact and unsorted, in the
// order of the record's fields) and writes whole-valued instants as integers.
nlohmann::ordered_json ordered(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    for (const auto key : keys) {
        // Only the listed keys are copied: a member missing from the list disappears from the file
        // without an error.
        const auto it = object.find(std::string(key));
        if (it == object.end() || it->is_null()) continue;
        nlohmann::ordered_json value = *it;
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // Below 9e15, just under 2^53, a double holds whole numbers exactly, so the cast loses
            // nothing. 1700000000.0 is written as 1700000000 and 1700000000.5 stays as it is; NaN
            // and infinity fail the test and are not cast.
            if (std::trunc(number) == number && std::fabs(number) < 9e15)
                value = static_cast<std::int64_t>(number);
        }
        result[std::string(key)] = std::move(value);
    }
    return result;
}

nlohmann::ordered_json orderedParticipant(const nlohmann::json& participant) {
    return ordered(participant, {"name", "email", "role", "status", "rsvp"});
}

}  // namespace

// dump() throws on a string that is not valid UTF-8, and the exception goes on to the caller.
std::string encodedMetadataFile(const AutopilotRecordingMetadata& metadata) {
    const nlohmann::json plain = metadata;
    nlohmann::ordered_json file = ordered(plain, {"calendarEventUID", "systemSpeakersOverride"});
    if (const auto event = plain.find("calendarEvent"); event != plain.end() && !event->is_null()) {
        auto orderedEvent =
            ordered(*event, {"uid", "originalUID", "calendarName", "title", "startAt", "endAt", "timeZone",
                             "location", "notes", "organizer", "attendees", "meetingURLs", "participantCount",
                             "hasMeetingURL", "recurrenceRule", "recurrenceID"});
        // ordered() sorts only the level it is given, so nested people still have their keys in
        // name order and are rebuilt here. Assigning to an existing key keeps its place in the
        // event.
        if (orderedEvent.contains("organizer"))
            orderedEvent["organizer"] = orderedParticipant((*event)["organizer"]);
        // Written even when there are no attendees, as an empty array.
        nlohmann::ordered_json attendees = nlohmann::ordered_json::array();
        for (const auto& attendee : event->value("attendees", nlohmann::json::array())) {
            attendees.push_back(orderedParticipant(attendee));
        }
        orderedEvent["attendees"] = std::move(attendees);
        file["calendarEvent"] = std::move(orderedEvent);
    }
    // Readers of this file expect forward slashes escaped; outside strings the text holds none.
    std::string text = file.dump();
    std::string escaped;
    escaped.reserve(text.size());
    // "a/b" becomes "a\/b", which JSON parsers read back as "a/b". Going byte by byte is enough,
    // since 0x2F never occurs inside a multi-byte UTF-8 character.
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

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

std::optional<AutopilotRecordingMetadata> readAutopilotRecordingMetadata(
    const std::filesystem::path& meetingFolder) {
    // Only decoding and file system errors are turned into no metadata; other exceptions pass
    // through to the caller.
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
