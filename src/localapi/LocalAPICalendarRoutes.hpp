#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "calendar/CalendarEvent.hpp"
#include "core/common/Clock.hpp"
#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"

namespace corvane {
class CalDAVCalendarService;
struct AppSettings;
}  // namespace corvane
namespace corvane::localapi {

class LocalAPIHandlers;

// Today's events and an on-demand sync of the user's CalDAV calendar, and whether that
// calendar counts as connected (the status routes report it).
class LocalAPICalendarRoutes {
  public:
    LocalAPICalendarRoutes(LocalAPIHandlers& handlers, std::shared_ptr<CalDAVCalendarService> calendarService,
                           std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());

    HTTPResponse handleCalendarToday(const HTTPRequest& request);
    HTTPResponse handleCalendarSync(const HTTPRequest& request);

    // Enabled, a URL and a user name that are not blank, and a non-empty stored password.
    bool isCalendarConnected(const AppSettings& settings) const;
    nlohmann::json calendarConnectionRow() const;

  private:
    std::optional<std::string> storedPassword(const AppSettings& settings) const;
    // The calendar's events; a failure is thrown with the text the dashboard shows for it.
    std::vector<CalendarEvent> fetchEvents(const AppSettings& settings,
                                           const std::optional<std::string>& password,
                                           CalendarEvent::Instant from, CalendarEvent::Instant to) const;

    LocalAPIHandlers& handlers_;
    std::shared_ptr<CalDAVCalendarService> calendarService_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace corvane::localapi
