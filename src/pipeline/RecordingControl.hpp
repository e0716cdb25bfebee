#pragma once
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
// caller alike; each caller tells the refusal in its own words.
//
// Thread-safe: the adapter takes one start or stop at a time.
class RecordingControl {
  public:
    using Enqueue = std::function<void(const RecordingSession& session, std::string_view startingAt)>;

    RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter,
                     std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator);
    // The same with the hand-over to the pipeline as a callback (tests).
    RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter, Enqueue enqueue);

    // Records a new job; throws the adapter's error.
    RecordingSession start(const RecordingAdapter::StartOptions& options);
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
};

}  // namespace corvane
