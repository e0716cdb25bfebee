#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class PipelineOrchestrator;

// The one way the recording starts and stops, whoever asks (the tray, the dashboard, the local
// API, automation): a start records a new job, a stop hands the recording to the pipeline. A
// start while a recording runs or starts is refused with RecordingAlreadyActiveError for every
// caller alike; each caller tells the refusal in its own words. Any other failed start goes to
// the failure report as well, unless its caller tells the user itself: a start the user did not
// make in the window must still leave the application showing why nothing records.
//
// Thread-safe: the adapter takes one start or stop at a time.
class RecordingControl {
  public:
    using Enqueue = std::function<void(const RecordingSession& session, std::string_view startingAt)>;
    // Called on the starting thread before the error is rethrown to the caller.
    using StartFailureReport = std::function<void(const std::exception_ptr& error)>;
    enum class FailureTold { byReport, byCaller };

    RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter,
                     std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator,
                     StartFailureReport startFailed = {});
    // The same with the hand-over to the pipeline as a callback (tests).
    RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter, Enqueue enqueue,
                     StartFailureReport startFailed = {});

    // Records a new job; throws the adapter's error. A failure other than the refusal of a second
    // recording also goes to the failure report, unless `told` is byCaller.
    RecordingSession start(const RecordingAdapter::StartOptions& options,
                           FailureTold told = FailureTold::byReport);
    // Stops the recording and hands it to the pipeline; NoActiveRecordingError when nothing
    // records.
    RecordingSession stop();
    // Stops the recording only when it is `jobId`'s, and then hands it to the pipeline: the test
    // and the stop are one step in the adapter, so a recording started in between goes on.
    RecordingAdapter::ExpectedJobStop stop(std::string_view jobId);

    const std::shared_ptr<RecordingAdapter>& recordingAdapter() const { return recordingAdapter_; }

  private:
    const std::shared_ptr<RecordingAdapter> recordingAdapter_;
    const Enqueue enqueue_;
    const StartFailureReport startFailed_;
};

}  // namespace corvane
