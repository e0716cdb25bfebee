/*
 * Turns each resolved action into its effect: a start or stop through the recording control, a
 * window-match callback, or a log line. handle() dispatches on the type held by the variant and
 * catches what the helpers throw, so a failed start or stop ends as one error line. The start
 * overloads translate an action into start options, and stop() names the job it expects to end.
 */
#include "automation/AutomationActionHandler.hpp"

#include <chrono>

#include "calendar/AutopilotSettings.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/Job.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingErrors.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;

constexpr std::string_view kAutopilot = "Autopilot";
constexpr std::string_view kWindowObserver = "WindowObserver";

}  // namespace

AutomationActionHandler::AutomationActionHandler(std::shared_ptr<RecordingControl> recordingControl,
                                                 std::shared_ptr<LoggingService> loggingService,
                                                 NotifyWindowMatch notifyWindowMatch)
    : recordingControl_(std::move(recordingControl)),
      loggingService_(std::move(loggingService)),
      notifyWindowMatch_(std::move(notifyWindowMatch)) {}

void AutomationActionHandler::handle(const AutomationAction& action) {
    using Action = AutomationAction;
    try {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, Action::StartCalendarRecording> ||
                              std::is_same_v<Kind, Action::StartWindowRecording>) {
                    // Overload resolution on the concrete type picks the calendar or the window
                    // variant of start().
                    start(kind);
                } else if constexpr (std::is_same_v<Kind, Action::StopCalendarRecording>) {
                    stop(kind);
                } else if constexpr (std::is_same_v<Kind, Action::NotifyWindowMatch>) {
                    // The callback is empty by default, and calling an empty std::function throws,
                    // so without one the match is dropped silently.
                    if (notifyWindowMatch_) notifyWindowMatch_(kind.match);
                } else if constexpr (std::is_same_v<Kind, Action::Skip>) {
                    loggingService_->log(kind.reason, Level::warn, kAutopilot);
                } else {
                    // Log is the one alternative left, and it brings its own level. A new
                    // alternative added to the variant would also land here, and compile only if
                    // it had a message and a level.
                    loggingService_->log(kind.message, kind.level, kAutopilot);
                }
            },
            action.value);
    } catch (...) {
        loggingService_->log("Autopilot action failed: " + errorDescription(std::current_exception()),
                             Level::error, kAutopilot);
    }
}

void AutomationActionHandler::start(const AutomationAction::StartCalendarRecording& action) {
    const auto autopilot = calendarAutopilotSettings(action.settings.automation).usableTimes();
    RecordingAdapter::StartOptions options;
    options.source = std::string(JobSource::calendar);
    options.title = action.event.title;
    // The grace is added to the event's end: an event ending at 11:00 with a grace of 120 s stops
    // at 11:02. The resolver counts with the same grace when it decides whether an event is still
    // current.
    options.autoStopAt = action.event.endAt + std::chrono::seconds(autopilot.stopGraceSec);
    options.microphonePausedAtStart = autopilot.muteMicrophone;
    // An empty override is passed on unchanged and shows up in the log line below as "auto".
    options.systemSpeakersOverride = action.systemSpeakersOverride;
    // The resolver recognises a recording's own event by comparing the session's calendarEventUID
    // with the event uids.
    options.calendarEventUID = action.event.uid;
    options.calendarEvent = action.event;
    const auto session = recordingControl_->start(options);
    const auto speakers =
        action.systemSpeakersOverride ? std::to_string(*action.systemSpeakersOverride) : std::string("auto");
    loggingService_->log("Autopilot started recording " + action.event.title + " for job " + session.jobId +
                             " systemSpeakers=" + speakers + ".",
                         Level::info, kAutopilot);
}

// Sets neither a stop time nor any calendar field. The resolver's scheduled stop looks at calendar
// sessions only, so it does not end this recording.
void AutomationActionHandler::start(const AutomationAction::StartWindowRecording& action) {
    RecordingAdapter::StartOptions options;
    options.source = std::string(JobSource::windowObserver);
    options.title = action.match.recordingTitle();
    // The window observer has no microphone setting of its own.
    options.microphonePausedAtStart = calendarAutopilotSettings(action.settings.automation).muteMicrophone;
    const auto session = recordingControl_->start(options);
    loggingService_->log(
        "Window Observer started recording " + options.title + " for job " + session.jobId + ".", Level::info,
        kWindowObserver);
}

void AutomationActionHandler::stop(const AutomationAction::StopCalendarRecording& action) {
    using Outcome = RecordingAdapter::ExpectedJobStop::Outcome;
    const auto& jobId = action.session.jobId;
    // Only the recording automation started is stopped: one started by hand or by a window in
    // the meantime is not ours to end.
    const auto result = recordingControl_->stop(jobId);
    switch (result.outcome) {
        case Outcome::nothingRecording:
            // Thrown so that handle() reports it as a failed action at error level, whereas
            // finding another job recording is an expected case that only warns.
            throw NoActiveRecordingError();
        case Outcome::otherJobRecording:
            loggingService_->log("Autopilot skipped stopping job " + jobId + " (" + action.reason +
                                     "): job " + result.activeJobId.value_or("") + " is recording.",
                                 Level::warn, kAutopilot);
            return;
        case Outcome::stopped:
            loggingService_->log("Autopilot stopped recording " + jobId + ": " + action.reason + ".",
                                 Level::info, kAutopilot);
            return;
    }
}

}  // namespace corvane
