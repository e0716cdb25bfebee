#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "calendar/CalendarInfo.hpp"
#include "core/logging/LoggingService.hpp"
#include "dashboard/CalendarCheckState.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"

namespace corvane {

struct DashboardDependencies;

// The calendar settings' connection check and calendar discovery, on the connection the working
// copy holds: what they found, whether one runs, how the last one ended, and which connection
// counts as checked. The server is reached off the GUI thread; what it answers lands on the GUI
// thread through `context`, never once that is gone. GUI thread only.
class SettingsCalendarCheck {
  public:
    // `copy` is the working copy the check reads and picks a calendar in; `announce` tells that the
    // check's state or the copy changed. Both belong to `context`, which owns this.
    SettingsCalendarCheck(std::shared_ptr<const DashboardDependencies> dependencies,
                          SettingsWorkingCopy& copy, QObject* context, std::function<void()> announce);
    SettingsCalendarCheck(const SettingsCalendarCheck&) = delete;
    SettingsCalendarCheck& operator=(const SettingsCalendarCheck&) = delete;

    const CalendarCheckState& state() const { return state_; }
    // Reaches the typed connection (the stored password when none is typed) and counts its events.
    void test();
    // Lists the connection's calendars; a chosen one that is not among them is dropped.
    void loadCalendars();
    void select(const CalendarInfo& calendar);

    // The working copy holds the stored connection: a complete one counts as checked.
    void trustStoredConnection();
    // The connection moved to another server or user: what was found is not this one's.
    void forgetFound();

  private:
    void log(std::string message, LoggingService::LogLevel level) const;

    std::shared_ptr<const DashboardDependencies> dependencies_;
    SettingsWorkingCopy& copy_;
    QObject* context_;
    std::function<void()> announce_;
    CalendarCheckState state_;
};

}  // namespace corvane
