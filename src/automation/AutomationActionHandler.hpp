#pragma once
#include <functional>
#include <memory>

#include "automation/AutomationAction.hpp"

namespace corvane {

class LoggingService;
class RecordingControl;

// Carries out the resolver's actions: the one place where automation starts and stops
// recordings (through the application's recording control, which hands them to the pipeline),
// notifies and writes its log lines. It decides nothing; a failed action is logged and goes no
// further.
class AutomationActionHandler {
  public:
    using NotifyWindowMatch = std::function<void(const WindowObserverMatch&)>;

    AutomationActionHandler(std::shared_ptr<RecordingControl> recordingControl,
                            std::shared_ptr<LoggingService> loggingService,
                            NotifyWindowMatch notifyWindowMatch = {});

    // Never throws.
    void handle(const AutomationAction& action);

  private:
    void start(const AutomationAction::StartCalendarRecording& action);
    void start(const AutomationAction::StartWindowRecording& action);
    void stop(const AutomationAction::StopCalendarRecording& action);

    const std::shared_ptr<RecordingControl> recordingControl_;
    const std::shared_ptr<LoggingService> loggingService_;
    const NotifyWindowMatch notifyWindowMatch_;
};

}  // namespace corvane
