#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/AutomationAction.hpp"
#include "automation/AutomationEvent.hpp"
#include "core/common/Clock.hpp"
#include "core/storage/Job.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class JobRepositoryProtocol;

// Decides what automation does about each event: which calendar event to record, when to stop
// or switch, when to stand back for another recording or job, and how to answer a window match.
// It acts on nothing itself; its one memory is which calendar events it has already started.
// Thread-safe; the session and the jobs are asked afresh at each decision point, without a lock.
class AutomationActionResolver {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    using CurrentSessionProvider = std::function<std::optional<RecordingSession>()>;

    AutomationActionResolver(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                             CurrentSessionProvider currentSessionProvider,
                             std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    // The actions for the event, in the order they are to be carried out; may be empty.
    std::vector<AutomationAction> resolve(const AutomationEvent& event);

    // How long (seconds, at least 1, at most the base poll interval) the calendar source may
    // sleep before a decision here can change.
    static double nextWakeInterval(TimePoint now, const std::vector<CalendarEvent>& events,
                                   const AppSettings& settings,
                                   const std::optional<RecordingSession>& currentSession);
    // The autopilot's poll interval within 10 s ... 1800 s.
    static double basePollInterval(const AppSettings& settings);
    // The latest-updated unfinished job that the calendar did not start, if any.
    static std::optional<Job> nonCalendarActiveJob(const std::vector<Job>& jobs);

  private:
    std::vector<AutomationAction> resolveCalendarEvents(const std::vector<CalendarEvent>& events,
                                                        const AppSettings& settings);
    std::vector<AutomationAction> resolveWindowMatch(const AutomationEventKind::WindowMatched& matched) const;
    // The stop of a calendar recording whose scheduled stop has passed, if there is one.
    std::vector<AutomationAction> stopExpiredCalendarRecordingAction(TimePoint now) const;

    void pruneCalendarStartAttempts(TimePoint now);
    bool hasAttemptedCalendarStart(const std::string& uid) const;
    void markCalendarStartAttempt(const CalendarEvent& event, double grace);

    const std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    const CurrentSessionProvider currentSessionProvider_;
    const std::shared_ptr<Clock> clock_;

    mutable std::mutex mutex_;  // guards the memory below
    // Calendar event uid -> when its start attempt is forgotten (its end plus the stop grace).
    std::map<std::string, TimePoint> attemptedCalendarEventStartExpirations_;
};

}  // namespace corvane
