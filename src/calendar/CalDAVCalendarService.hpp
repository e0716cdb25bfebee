#pragma once
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/CalDAVConnection.hpp"
#include "calendar/CalendarEvent.hpp"
#include "calendar/CalendarFetchCoordinator.hpp"
#include "calendar/CalendarInfo.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace date {
class time_zone;
}

namespace corvane {

struct AppSettings;

// The system's CalDAV client: the events of one calendar in a range (through the shared
// fetch cache, which also keeps where each calendar was found), the calendars of an account, and
// the connection check. It keeps no state of its own; any number of calls may run at once.
//
// Credentials go out only over https, or over http to this computer; requests that carry
// them never follow a redirect (a 3xx is a failed request; only discovery's well-known
// address is followed, and only on the same server), links a server hands out are followed
// only on that server, certificates are always verified, and no request header is ever logged.
class CalDAVCalendarService {
  public:
    using Instant = CalendarEvent::Instant;
    using CalendarInfo = corvane::CalendarInfo;
    // The zone floating and date-only calendar times are read in; the system's by default.
    using ZoneProvider = std::function<const date::time_zone*()>;

    // A null transport is the process-wide libcurl one.
    explicit CalDAVCalendarService(
        std::shared_ptr<HTTPTransport> transport = nullptr,
        std::shared_ptr<CalendarFetchCoordinator> coordinator = sharedCoordinator(),
        ZoneProvider systemZone = {});

    // The one coordinator of the process, shared by every instance made with the defaults.
    static std::shared_ptr<CalendarFetchCoordinator> sharedCoordinator();

    // Sorted by start. Throws CalendarSyncError, SuppressedCalendarFetchError or HTTPTransportError.
    std::vector<CalendarEvent> fetchEvents(const AppSettings& settings,
                                           const std::optional<std::string>& password, Instant from,
                                           Instant to) const;
    // Never empty: no calendar is CalendarSyncError::noCalendarsFound. Never cached.
    std::vector<CalendarInfo> discoverCalendars(const std::string& baseURLString, const std::string& username,
                                                const std::optional<std::string>& password) const;
    // The number of events in the next day, with values not yet saved.
    std::size_t testConnection(const std::string& baseURLString, const std::string& username,
                               const std::optional<std::string>& password,
                               const std::string& calendarID) const;

    // The address first asked for a calendar: the base when no calendar is given or the base's
    // last segment is that calendar; under a base holding "/calendars/<home>/", that home plus
    // the calendar, whoever's home it is; under a bare "…/calendars/", the user's home plus the
    // calendar; else base path + "calendars/<user>/<id>/". Where the calendar is not there,
    // fetchEvents finds it through discovery.
    static std::optional<std::string> calendarURL(const std::string& baseURLString,
                                                  const std::string& username, const std::string& calendarID);
    // The account's calendar home as today's layout places it: "…/calendars/<user>/".
    static std::optional<std::string> calendarHomeURL(const std::string& baseURLString,
                                                      const std::string& username);
    static std::vector<CalendarInfo> parseCalendarList(std::string_view body);

    // The REPORT body asking for the events of [from, to).
    static std::string calendarQueryBody(Instant from, Instant to);

  private:
    enum class Answer { yes, no, unknown };
    // Whether the server describes `url` as a calendar; unknown when it will not say.
    static Answer isCalendar(const CalDAVConnection& connection, const std::string& url);

    std::shared_ptr<HTTPTransport> transport_;
    std::shared_ptr<CalendarFetchCoordinator> coordinator_;
    ZoneProvider systemZone_;
};

}  // namespace corvane
