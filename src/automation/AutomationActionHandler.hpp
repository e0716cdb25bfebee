#pragma once
#include <functional>
#include <memory>
#include <string_view>

#include "automation/AutomationAction.hpp"

namespace corvane {

class LoggingService;
class PipelineOrchestrator;
class RecordingAdapter;

// Carries out the resolver's actions: the one place where automation starts and stops
// recordings, hands them to the pipeline, notifies and writes its log lines. It decides
// nothing; a failed action is logged and goes no further.
class AutomationActionHandler {
  public:
    using NotifyWindowMatch = std::function<void(const WindowObserverMatch&)>;
    using Enqueue = std::function<void(const RecordingSession& session, std::string_view startingAt)>;

    AutomationActionHandler(std::shared_ptr<RecordingAdapter> recordingAdapter,
                            std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator,
                            std::shared_ptr<LoggingService> loggingService,
                            NotifyWindowMatch notifyWindowMatch = {});
    // The same with the pipeline's hand-over given as a callback (tests).
    AutomationActionHandler(std::shared_ptr<RecordingAdapter> recordingAdapter, Enqueue enqueue,
                            std::shared_ptr<LoggingService> loggingService,
                            NotifyWindowMatch notifyWindowMatch = {});

    // Never throws.
    void handle(const AutomationAction& action);

  private:
    void start(const AutomationAction::StartCalendarRecording& action);
    void start(const AutomationAction::StartWindowRecording& action);
    void stop(const AutomationAction::StopCalendarRecording& action);

    const std::shared_ptr<RecordingAdapter> recordingAdapter_;
    const Enqueue enqueue_;
    const std::shared_ptr<LoggingService> loggingService_;
    const NotifyWindowMatch notifyWindowMatch_;
};

}  // namespace corvane
