#include "calendar/CalDAVCalendarService.hpp"

#include <algorithm>

#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalDAVDiscovery.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "calendar/ICalendarText.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/URLComponents.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {
using namespace CalDAVDiscovery;
namespace {

using namespace std::chrono;

constexpr double kDefaultTimeToLive = 60.0;
constexpr double kShortestPollInterval = 10.0;

constexpr std::string_view kCalendarsSegment = "/calendars/";

// Servers compare all-day dates and floating times with the range as if they were UTC (RFC 4791
// §9.9), while they are read here in the user's zone: the server is asked for the range widened
// by the largest offset any zone has, and the reader keeps what falls in the range itself.
constexpr hours kWidestZoneOffset{14};
// An all-day event that ends where it starts is to the server the instant its date begins in UTC,
// and here the user's whole day: the range's start is moved back by that day as well.
constexpr hours kWidenedBefore = kWidestZoneOffset + hours(24);

// Percent-encodes everything a URL path may not hold, and "/", so a user name or calendar
// identifier such as "a/b", ".." or "Team Calendar" stays one path segment.
std::string encodedPathSegment(std::string_view text) {
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// The last segment of the address's path, decoded: the id a calendar at that address has.
std::string lastPathSegment(const URLComponents& parts) {
    return CalDAVCalendarParser::calendarID(parts.path);
}

std::string utcStamp(CalendarEvent::Instant instant) {
    return formatTimeUTC(instant, "%Y%m%dT%H%M%SZ");
}

}  // namespace

CalDAVCalendarService::CalDAVCalendarService(std::shared_ptr<HTTPTransport> transport,
                                             std::shared_ptr<CalendarFetchCoordinator> coordinator,
                                             ZoneProvider systemZone)
    : transport_(transport ? std::move(transport) : CurlHTTPTransport::shared()),
      coordinator_(coordinator ? std::move(coordinator) : sharedCoordinator()),
      systemZone_(systemZone ? std::move(systemZone) : ZoneProvider(currentTimeZone)) {}

std::shared_ptr<CalendarFetchCoordinator> CalDAVCalendarService::sharedCoordinator() {
    static const auto coordinator = std::make_shared<CalendarFetchCoordinator>();
    return coordinator;
}

std::optional<std::string> CalDAVCalendarService::calendarURL(const std::string& baseURLString,
                                                              const std::string& username,
                                                              const std::string& calendarID) {
    auto parts = urlOf(baseURLString);
    if (!parts) return std::nullopt;
    if (calendarID.empty() || lastPathSegment(*parts) == calendarID) return parts->string();
    if (const auto at = parts->path.find(kCalendarsSegment); at != std::string::npos) {
        // The home the address names, whoever's it is ("…/calendars/team/", or the one that
        // holds "…/calendars/team/standup/"); the user's own below a bare "…/calendars/".
        const auto homeStart = at + kCalendarsSegment.size();
        if (homeStart == parts->path.size()) {
            parts->path += encodedPathSegment(trimmed(username)) + "/";
        } else {
            const auto homeEnd = parts->path.find('/', homeStart);
            parts->path =
                homeEnd == std::string::npos ? parts->path + "/" : parts->path.substr(0, homeEnd + 1);
        }
        parts->path += encodedPathSegment(calendarID) + "/";
        return parts->string();
    }
    if (!parts->path.ends_with('/')) parts->path += '/';
    parts->path += "calendars/" + encodedPathSegment(username) + "/" + encodedPathSegment(calendarID) + "/";
    return parts->string();
}

std::optional<std::string> CalDAVCalendarService::calendarHomeURL(const std::string& baseURLString,
                                                                  const std::string& username) {
    auto parts = urlOf(baseURLString);
    if (!parts) return std::nullopt;
    const auto user = encodedPathSegment(trimmed(username));
    if (const auto at = parts->path.find(kCalendarsSegment); at != std::string::npos) {
        parts->path = parts->path.substr(0, at + kCalendarsSegment.size()) + user + "/";
    } else {
        if (!parts->path.ends_with('/')) parts->path += '/';
        parts->path += "calendars/" + user + "/";
    }
    return parts->string();
}

std::vector<CalendarInfo> CalDAVCalendarService::parseCalendarList(std::string_view body) {
    return CalDAVCalendarParser::parseCalendarList(body);
}

std::string CalDAVCalendarService::calendarQueryBody(Instant from, Instant to) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
           "  <d:prop>\n"
           "    <c:calendar-data />\n"
           "  </d:prop>\n"
           "  <c:filter>\n"
           "    <c:comp-filter name=\"VCALENDAR\">\n"
           "      <c:comp-filter name=\"VEVENT\">\n"
           "        <c:time-range start=\"" +
           utcStamp(from) + "\" end=\"" + utcStamp(to) +
           "\"/>\n"
           "      </c:comp-filter>\n"
           "    </c:comp-filter>\n"
           "  </c:filter>\n"
           "</c:calendar-query>";
}

std::vector<CalendarEvent> CalDAVCalendarService::fetchEvents(const AppSettings& settings,
                                                              const std::optional<std::string>& password,
                                                              Instant from, Instant to) const {
    const auto calDAV = calDAVSettings(settings.automation);
    const auto url = trimmed(calDAV.config.url);
    const auto username = trimmed(calDAV.config.username);
    const auto calendarName = trimmed(calDAV.name);
    if (url.empty() || username.empty() || !password || password->empty())
        throw CalendarSyncError::missingConfiguration();
    const auto calendar = calendarURL(url, username, calendarName);
    if (!calendar) throw CalendarSyncError::missingConfiguration();

    const CalendarFetchCoordinator::SourceKey key{*calendar, username, calendarName,
                                                  CalendarFetchCoordinator::fingerprint(username, *password)};
    double ttl = kDefaultTimeToLive;
    if (const auto autopilot = calendarAutopilotSettings(settings.automation); autopilot.enabled)
        ttl = std::min(std::max(static_cast<double>(autopilot.pollIntervalSec), kShortestPollInterval),
                       maxAutopilotBackgroundPollInterval);

    const std::string fallbackName = calDAV.name;
    const CalDAVConnection connection(*transport_, username, *password);
    // Not a DAV answer from an address guessed for it (a server that answers any path with a page):
    // the calendar is not there. A 207 that cannot be read is the server's fault, and told.
    struct NotThere {};
    const auto query = [&](const std::string& target, bool guessed = false) {
        const auto response = connection.send(
            "REPORT", target, calendarQueryBody(from - kWidenedBefore, to + kWidestZoneOffset));
        checkStatus(response, target);
        if (guessed && response.statusCode != 207 && !CalDAVCalendarParser::isMultistatus(response.body))
            throw NotThere{};
        return CalDAVCalendarParser::parseEvents(response.body, fallbackName, from, to, systemZone_());
    };
    const bool addressGuessed = !calendarName.empty() && !sameResource(*calendar, url);
    return coordinator_->fetch(key, from, to, duration<double>(ttl), [&] {
        // A load of another range may be looking for the calendar: its search is waited for.
        const auto known = coordinator_->placeAfterSearch(key);
        const auto target = known ? known->url : *calendar;
        std::exception_ptr failure;
        try {
            auto events = query(target, !known && addressGuessed);
            // An account or calendar home answers a calendar query with nothing rather than an
            // error; a place the server once called a calendar needs no second look.
            if (!events.empty() || (known && known->isCalendar)) return events;
            const auto answer = isCalendar(connection, target);
            if (answer == Answer::yes) coordinator_->rememberPlace(key, {target, true});
            if (answer != Answer::no) return events;
            failure = std::make_exception_ptr(CalendarSyncError::notACalendar());
        } catch (const CalendarSyncError& error) {
            if (!meansNotThere(error)) throw;
            failure = std::current_exception();
        } catch (const NotThere&) {
        }
        // The address is not the chosen calendar, nor does it lie where today's layout puts it:
        // the account's calendars say where it is, found once for all loads of the key.
        if (calendarName.empty()) std::rethrow_exception(failure);
        const auto located = coordinator_->locate(key, [&] {
            return CalendarFetchCoordinator::Place{locateCalendar(connection, url, calendarName, failure),
                                                   true};
        });
        return query(located.url);
    });
}

CalDAVCalendarService::Answer CalDAVCalendarService::isCalendar(const CalDAVConnection& connection,
                                                                const std::string& url) {
    try {
        const auto response =
            connection.send("PROPFIND", url,
                            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype /></d:prop></d:propfind>",
                            "0");
        if (response.statusCode == 207 && response.body.find("collection") != std::string::npos)
            return parseCalendarList(response.body).empty() ? Answer::no : Answer::yes;
    } catch (const std::exception&) {
    }
    return Answer::unknown;  // a failed check proves nothing
}

std::vector<CalendarInfo> CalDAVCalendarService::discoverCalendars(
    const std::string& baseURLString, const std::string& username,
    const std::optional<std::string>& password) const {
    const auto base = trimmed(baseURLString);
    const auto user = trimmed(username);
    if (base.empty() || user.empty() || !password || password->empty() || !urlOf(base))
        throw CalendarSyncError::missingConfiguration();
    return listCalendars(CalDAVConnection(*transport_, user, *password), base);
}

std::size_t CalDAVCalendarService::testConnection(const std::string& baseURLString,
                                                  const std::string& username,
                                                  const std::optional<std::string>& password,
                                                  const std::string& calendarID) const {
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.url = baseURLString;
    calDAV.config.username = username;
    calDAV.name = calendarID;
    setCalDAVSettings(settings.automation, calDAV);
    // One calendar day: 23 or 25 hours across a change of daylight-saving time.
    const auto now = system_clock::now();
    const auto zone = CalDAVCalendarParser::ICSTimeZone::of(systemZone_());
    const auto nowSeconds = floor<seconds>(now);
    const auto nextDay = zone.sysFromLocal(zone.localFromSys(nowSeconds) + days(1));
    return fetchEvents(settings, password, now, now + (nextDay - nowSeconds)).size();
}

}  // namespace corvane
