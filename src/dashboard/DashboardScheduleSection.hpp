#pragma once
#include <QFuture>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "dashboard/AutopilotScheduleEvent.hpp"
#include "dashboard/DashboardSection.hpp"

namespace corvane {

// Today's calendar schedule of the autopilot pane, as the refresh publishes it: at most one
// load a minute, and none while an error that retrying cannot cure pauses loading for the
// same settings.
class DashboardScheduleSection : public DashboardSection {
    Q_OBJECT

  public:
    using DashboardSection::DashboardSection;

    const std::vector<AutopilotScheduleEvent>& todayAutopilotEvents() const { return todayAutopilotEvents_; }
    const std::optional<std::string>& calendarScheduleError() const { return calendarScheduleError_; }

    // The schedule the refresh publishes next: loaded anew, or the one shown when the last load
    // is too recent or a pause holds.
    QFuture<AutopilotSchedule> loadTodayAutopilotEventsIfNeeded();
    // Lifts the pause.
    void clearCalendarScheduleBackoff();
    // Neither the spacing nor the pause holds the next load back: the settings were saved.
    void reloadOnNextRefresh();
    static std::string calendarScheduleSettingsSignature(const AppSettings& settings,
                                                         const std::optional<std::string>& password);
    static bool shouldThrottleCalendarScheduleRefresh(std::exception_ptr error);

    // A refresh's schedule, assigned without announcing it.
    void assign(AutopilotSchedule schedule);

  private:
    void handleCalendarScheduleLoadError(std::exception_ptr error, const std::string& settingsSignature);

    std::vector<AutopilotScheduleEvent> todayAutopilotEvents_;
    std::optional<std::string> calendarScheduleError_;
    // Monotonic, so a change of the wall clock neither stalls nor hurries the schedule.
    std::optional<std::chrono::steady_clock::time_point> lastCalendarScheduleRefreshAt_;
    std::optional<std::chrono::steady_clock::time_point> calendarScheduleBackoffUntil_;
    std::optional<std::string> lastCalendarScheduleBackoffErrorDescription_;
    std::optional<std::string> lastCalendarScheduleBackoffSettingsSignature_;
};

}  // namespace corvane
