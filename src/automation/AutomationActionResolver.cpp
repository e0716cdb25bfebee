/*
 * Maps each automation event to an ordered list of actions. A calendar refresh is filtered, sorted
 * and reduced to the first event not yet attempted, which is then weighed against the running
 * session and the unfinished jobs. A window match is weighed against the running session alone.
 * The map of attempts keeps an event from being started again at each refresh, and
 * nextWakeInterval() uses the same filter, lead and grace, so the source wakes when those
 * conditions change.
 */
#include "automation/AutomationActionResolver.hpp"

#include <algorithm>

#include "calendar/AutopilotSettings.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {
namespace {

using Action = AutomationAction;
using Duration = std::chrono::duration<double>;
using Level = LoggingService::LogLevel;

constexpr std::string_view kScheduledStop = "scheduled stop";
constexpr double kMinimumPollInterval = 10;
constexpr double kMinimumWake = 1;
constexpr int kMaximumSpeakers = 10;

// A filter value that matches none of the three names falls through to the last line, which
// accepts an event with a meeting link or with at least two participants.
bool matchesFilter(const CalendarEvent& event, const AutopilotSettings& autopilot) {
    const bool multiparticipant = event.participantCount >= 2;
    if (autopilot.filter == "all") return true;
    if (autopilot.filter == "meeting_url") return event.hasMeetingURL;
    if (autopilot.filter == "multiparticipant") return multiparticipant;
    return event.hasMeetingURL || multiparticipant;
}

Duration seconds(std::int64_t value) {
    return Duration(static_cast<double>(value));
}

bool isCalendarSession(const RecordingSession& session) {
    return session.source == JobSource::calendar;
}

// The stop a calendar recording gets once its automatic stop time has come.
std::vector<Action> scheduledStop(const RecordingSession& session, AutomationActionResolver::TimePoint now) {
    // The boundary is inclusive: a session whose stop time equals now is stopped. Without a stop
    // time, or with the automatic stop disabled, the result is empty.
    if (!session.autoStopAt || session.autoStopDisabled || now < *session.autoStopAt) return {};
    return {Action{Action::StopCalendarRecording{session, std::string(kScheduledStop)}}};
}

// Clamping happens in 64 bits before narrowing to int, so a huge count cannot overflow. In
// calendar mode 5 participants give 4 and 25 give 10, while 1 participant gives 0, which is raised
// to 1.
std::optional<int> systemSpeakers(const CalendarEvent& event, const AppSettings& settings) {
    const auto config = fluidAudioSTTConfig(settings.transcription);
    const auto limited = [](std::int64_t count) {
        return static_cast<int>(std::clamp<std::int64_t>(count, 1, kMaximumSpeakers));
    };
    if (config.speakersMode == "fixed") return limited(config.speakersCount);
    // The user is on the microphone track, so the system track holds everyone else.
    if (config.speakersMode == "calendar") return limited(event.participantCount - 1);
    return std::nullopt;
}

}  // namespace

AutomationActionResolver::AutomationActionResolver(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                                   CurrentSessionProvider currentSessionProvider,
                                                   std::shared_ptr<Clock> clock)
    : jobRepository_(std::move(jobRepository)),
      currentSessionProvider_(std::move(currentSessionProvider)),
      clock_(std::move(clock)) {}

std::vector<AutomationAction> AutomationActionResolver::resolve(const AutomationEvent& event) {
    return std::visit(
        [&](const auto& kind) -> std::vector<AutomationAction> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, AutomationEventKind::CalendarEventsRefreshed>) {
                return resolveCalendarEvents(kind.events, kind.settings);
            } else if constexpr (std::is_same_v<Kind, AutomationEventKind::WindowMatched>) {
                return resolveWindowMatch(kind);
            } else if constexpr (std::is_same_v<Kind, AutomationEventKind::SourceFailed>) {
                return {Action{Action::Log{"Autopilot calendar sync failed: " + kind.message, Level::warn}}};
            } else {
                // The remaining event kinds carry nothing to decide on and only prompt a check for
                // an overdue stop.
                return stopExpiredCalendarRecordingAction(clock_->now());
            }
        },
        event.kind.value);
}

std::vector<AutomationAction> AutomationActionResolver::resolveCalendarEvents(
    const std::vector<CalendarEvent>& events, const AppSettings& settings) {
    const auto now = clock_->now();
    const auto autopilot = calendarAutopilotSettings(settings.automation).usableTimes();
    const auto lead = seconds(autopilot.startLeadSec);
    const auto grace = seconds(autopilot.stopGraceSec);
    pruneCalendarStartAttempts(now);

    std::vector<CalendarEvent> candidates;
    for (const auto& event : events) {
        // With a lead of 60 s and a grace of 120 s, an event from 10:00 to 11:00 is a candidate
        // from 09:59:00 until just before 11:02:00.
        if (event.startAt <= now + lead && event.endAt + grace > now && matchesFilter(event, autopilot)) {
            candidates.push_back(event);
        }
    }
    // Earliest start first, then earliest end. The stable sort keeps the incoming order for events
    // that tie on both, so the pick does not vary between refreshes of the same list.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) {
                         return a.startAt != b.startAt ? a.startAt < b.startAt : a.endAt < b.endAt;
                     });

    // While the running recording's own event goes on, nothing else is considered.
    if (const auto session = currentSessionProvider_();
        session && isCalendarSession(*session) && session->calendarEventUID) {
        // Only candidates are searched, so an event that was removed, moved away or no longer
        // passes the filter does not hold its recording against a switch.
        const bool ownEventRuns =
            std::any_of(candidates.begin(), candidates.end(),
                        [&](const CalendarEvent& event) { return event.uid == *session->calendarEventUID; });
        if (ownEventRuns) return scheduledStop(*session, now);
    }

    const auto picked = std::find_if(candidates.begin(), candidates.end(), [&](const CalendarEvent& event) {
        return !hasAttemptedCalendarStart(event.uid);
    });
    // Nothing new to start, but a calendar recording may still be due to stop.
    if (picked == candidates.end()) return stopExpiredCalendarRecordingAction(now);

    std::vector<Action> actions;
    if (const auto session = currentSessionProvider_()) {
        // A recording that did not come from the calendar is left alone. The event is not marked
        // as attempted, so a later refresh can still start it while it remains current.
        if (!isCalendarSession(*session)) {
            return {
                Action{Action::Skip{"Autopilot skipped " + picked->title + ": manual recording is active."}}};
        }
        // The picked event is a candidate, so the check above would have returned for it. A match
        // here means the session changed between the two calls to the provider.
        if (session->calendarEventUID == picked->uid) return scheduledStop(*session, now);
        // Queued ahead of the start because actions are carried out in list order and the old
        // recording has to end first.
        actions.push_back(Action{Action::StopCalendarRecording{*session, "switching to " + picked->title}});
    }

    // Another job's unfinished work blocks the start. A stop queued above is still returned with
    // the skip, and the event stays unmarked so that a later refresh can try it again.
    if (const auto busy = nonCalendarActiveJob(jobRepository_->load())) {
        actions.push_back(Action{Action::Skip{"Autopilot skipped " + picked->title + ": non-calendar job " +
                                              busy->id + " is " + busy->status + "/" + busy->stage + "."}});
        return actions;
    }
    // Marked when the start is decided, not when it succeeds. A start that fails, or a recording
    // ended by hand, is therefore not repeated at the next refresh.
    markCalendarStartAttempt(*picked, grace.count());
    actions.push_back(
        Action{Action::StartCalendarRecording{*picked, settings, systemSpeakers(*picked, settings)}});
    return actions;
}

std::vector<AutomationAction> AutomationActionResolver::resolveWindowMatch(
    const AutomationEventKind::WindowMatched& matched) const {
    std::vector<Action> actions;
    const auto mode = matched.config.actionMode;
    // Notifying and recording are tested separately, so a mode that asks for both yields the
    // notification first. A running recording suppresses only the start.
    if (sendsNotification(mode)) actions.push_back(Action{Action::NotifyWindowMatch{matched.match}});
    if (startsRecording(mode)) {
        if (const auto session = currentSessionProvider_()) {
            actions.push_back(
                Action{Action::Skip{"Window Observer skipped " + matched.match.recordingTitle() + ": " +
                                    session->source + " recording is active."}});
        } else {
            actions.push_back(Action{Action::StartWindowRecording{matched.match, matched.settings}});
        }
    }
    return actions;
}

std::vector<AutomationAction> AutomationActionResolver::stopExpiredCalendarRecordingAction(
    TimePoint now) const {
    const auto session = currentSessionProvider_();
    if (!session || !isCalendarSession(*session)) return {};
    return scheduledStop(*session, now);
}

void AutomationActionResolver::pruneCalendarStartAttempts(TimePoint now) {
    std::lock_guard lock(mutex_);
    // An entry expires at the same instant at which the candidate test drops the event, so with an
    // unchanged end and grace a forgotten uid cannot be picked again.
    std::erase_if(attemptedCalendarEventStartExpirations_,
                  [&](const auto& entry) { return entry.second <= now; });
}

bool AutomationActionResolver::hasAttemptedCalendarStart(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    return attemptedCalendarEventStartExpirations_.contains(uid);
}

void AutomationActionResolver::markCalendarStartAttempt(const CalendarEvent& event, double grace) {
    std::lock_guard lock(mutex_);
    // The cast turns fractional seconds into the clock's own ticks, which the stored time point
    // requires.
    attemptedCalendarEventStartExpirations_[event.uid] =
        event.endAt + std::chrono::duration_cast<std::chrono::system_clock::duration>(Duration(grace));
}

// Starts from the base poll interval and shortens it to the nearest edge ahead. With a base of 600
// s, an event starting in 400 s and a lead of 60 s, the result is 340 s.
double AutomationActionResolver::nextWakeInterval(TimePoint now, const std::vector<CalendarEvent>& events,
                                                  const AppSettings& settings,
                                                  const std::optional<RecordingSession>& currentSession) {
    const auto autopilot = calendarAutopilotSettings(settings.automation).usableTimes();
    const auto lead = seconds(autopilot.startLeadSec);
    const auto grace = seconds(autopilot.stopGraceSec);
    double wake = basePollInterval(settings);
    // Each edge at which a calendar decision can change, as seconds from now.
    const auto consider = [&](double secondsAhead) {
        // Edges already reached are ignored; otherwise an event in progress would pull the
        // interval down to the minimum at each call.
        if (secondsAhead > 0) wake = std::min(wake, secondsAhead);
    };
    const auto ahead = [&](TimePoint instant) { return Duration(instant - now).count(); };
    for (const auto& event : events) {
        if (!matchesFilter(event, autopilot)) continue;
        consider(ahead(event.startAt) - lead.count());
        consider(ahead(event.endAt) + grace.count());
    }
    if (currentSession && currentSession->autoStopAt && isCalendarSession(*currentSession) &&
        !currentSession->autoStopDisabled) {
        consider(ahead(*currentSession->autoStopAt));
    }
    // An edge a few milliseconds away would otherwise make the source wake in rapid succession.
    return std::max(wake, kMinimumWake);
}

double AutomationActionResolver::basePollInterval(const AppSettings& settings) {
    const auto pollIntervalSec =
        static_cast<double>(calendarAutopilotSettings(settings.automation).pollIntervalSec);
    // A setting of 5 becomes 10 and 300 stays 300, while larger values stop at the maximum.
    return std::min(maxAutopilotBackgroundPollInterval, std::max(pollIntervalSec, kMinimumPollInterval));
}

std::optional<Job> AutomationActionResolver::nonCalendarActiveJob(const std::vector<Job>& jobs) {
    std::optional<Job> latest;
    for (const auto& job : jobs) {
        if (job.isTerminal() || job.source == JobSource::calendar) continue;
        // Creation time breaks ties in update time. The comparison is strict, so of two jobs equal
        // in both the earlier in the list is kept.
        if (!latest ||
            std::tie(job.updatedAt, job.createdAt) > std::tie(latest->updatedAt, latest->createdAt)) {
            latest = job;
        }
    }
    return latest;
}

}  // namespace corvane
