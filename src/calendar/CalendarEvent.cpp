/*
 * Converts calendar events to and from JSON and builds the uid of a single occurrence. Instants
 * are stored as a double of seconds since 2001, so writing and reading pass through the two
 * conversion functions here. On reading, a date is range-checked before it is converted, because
 * the conversion itself does integer arithmetic without checks.
 */
#include "calendar/CalendarEvent.hpp"

#include <date/date.h>

#include <cmath>
#include <cstdio>

#include "core/common/JsonRequiredField.hpp"

namespace corvane {
namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr std::int64_t kReferenceDateUnixSeconds = 978'307'200;

// Far beyond any calendar date, and well inside what the clock's 64-bit count can hold.
constexpr double kLargestSeconds = 1e11;

// NaN and infinity are refused along with values beyond the limit on either side; the limit itself
// is accepted. The key goes into the message so that the bad field can be found.
CalendarEvent::Instant checkedInstant(double seconds, const char* key) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        throw JsonDecodeError(std::string(key) + ": date out of range");
    return instantFromSecondsSinceReferenceDate(seconds);
}

CalendarEvent::Instant readInstant(const nlohmann::json& j, const char* key) {
    double seconds = 0;
    readRequiredField(j, key, seconds);
    return checkedInstant(seconds, key);
}

}  // namespace

// Whole seconds and the fraction are converted apart: a double cannot hold nanoseconds since
// 1970, but it holds seconds since 2001 to well below a microsecond.
double secondsSinceReferenceDate(CalendarEvent::Instant instant) {
    const auto sinceReference = instant.time_since_epoch() - std::chrono::seconds(kReferenceDateUnixSeconds);
    // Floor, not truncation, keeps the fraction between 0 and 1 before 2001 as well: a quarter
    // second before the reference date is -1 whole plus 0.75.
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceReference);
    const auto fraction = std::chrono::duration<double>(sinceReference - whole).count();
    return static_cast<double>(whole.count()) + fraction;
}

// Rounded to the microsecond, the finest step that survives the double.
CalendarEvent::Instant instantFromSecondsSinceReferenceDate(double seconds) {
    const double whole = std::floor(seconds);
    // -0.25 splits into -1 and 750,000 microseconds, mirroring the function above. A fraction such
    // as 0.9999999 rounds to 1,000,000 microseconds, and the addition below carries it into the
    // next second.
    const auto micros = std::chrono::microseconds(std::llround((seconds - whole) * 1e6));
    const auto sinceEpoch =
        std::chrono::seconds(static_cast<std::int64_t>(whole) + kReferenceDateUnixSeconds) + micros;
    // The cast is explicit because the system clock's tick differs between standard libraries.
    return CalendarEvent::Instant(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

std::string occurrenceUID(std::string_view originalUID, CalendarEvent::Instant startAt) {
    // Fractions of a second are dropped, so starts within the same second get the same stamp.
    const auto instant = std::chrono::floor<std::chrono::seconds>(startAt);
    const auto day = date::floor<date::days>(instant);
    const date::year_month_day date{day};
    const date::hh_mm_ss time{instant - day};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string uid;
    // 17 is the dash plus the 16 characters of a stamp such as "20240305T090000Z".
    uid.reserve(originalUID.size() + 17);
    uid.append(originalUID).append("-").append(stamp);
    return uid;
}

void to_json(nlohmann::json& j, const CalendarEvent& event) {
    j = nlohmann::json{{"uid", event.uid},
                       {"originalUID", event.originalUID},
                       {"calendarName", event.calendarName},
                       {"title", event.title},
                       {"startAt", secondsSinceReferenceDate(event.startAt)},
                       {"endAt", secondsSinceReferenceDate(event.endAt)},
                       {"timeZone", event.timeZone},
                       {"attendees", event.attendees},
                       {"meetingURLs", event.meetingURLs},
                       {"participantCount", event.participantCount},
                       {"hasMeetingURL", event.hasMeetingURL}};
    writeOptional(j, "location", event.location);
    writeOptional(j, "notes", event.notes);
    writeOptional(j, "organizer", event.organizer);
    writeOptional(j, "recurrenceRule", event.recurrenceRule);
    // Written by hand because the instant must first become seconds; when absent, the key is left
    // out.
    if (event.recurrenceID) j["recurrenceID"] = secondsSinceReferenceDate(*event.recurrenceID);
}

// Members are overwritten one after another. A date out of range throws midway and leaves the
// event partly replaced, so the caller should drop it then.
void from_json(const nlohmann::json& j, CalendarEvent& event) {
    readRequiredField(j, "uid", event.uid);
    readRequiredField(j, "originalUID", event.originalUID);
    readRequiredField(j, "calendarName", event.calendarName);
    readRequiredField(j, "title", event.title);
    event.startAt = readInstant(j, "startAt");
    event.endAt = readInstant(j, "endAt");
    readRequiredField(j, "timeZone", event.timeZone);
    readField(j, "location", event.location);
    readField(j, "notes", event.notes);
    readField(j, "organizer", event.organizer);
    readRequiredField(j, "attendees", event.attendees);
    readRequiredField(j, "meetingURLs", event.meetingURLs);
    readRequiredField(j, "participantCount", event.participantCount);
    readRequiredField(j, "hasMeetingURL", event.hasMeetingURL);
    readField(j, "recurrenceRule", event.recurrenceRule);
    std::optional<double> recurrenceID;
    readField(j, "recurrenceID", recurrenceID);
    // Clears what a reused event held before; otherwise a missing key would leave the old
    // recurrence instant in place.
    event.recurrenceID.reset();
    if (recurrenceID) event.recurrenceID = checkedInstant(*recurrenceID, "recurrenceID");
}

}  // namespace corvane
