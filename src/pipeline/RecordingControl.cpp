/*
 * Ties the recorder to the pipeline: a start gives the adapter a freshly made job id, and a stop
 * takes the session from the adapter and passes it on at the recorded stage. The hand-over goes
 * through one stored callback, so both stop methods work alike whoever supplied it. Adapter errors
 * reach the caller, and a stop that throws hands nothing over.
 */
#include "pipeline/RecordingControl.hpp"

#include "core/storage/Job.hpp"
#include "core/storage/JobIDGenerator.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "recording/RecordingErrors.hpp"

namespace corvane {

// The callback owns a share of the orchestrator, which therefore lives at least as long as this
// object.
RecordingControl::RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter,
                                   std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator,
                                   StartFailureReport startFailed)
    : RecordingControl(
          std::move(recordingAdapter),
          [pipelineOrchestrator = std::move(pipelineOrchestrator)](const RecordingSession& session,
                                                                   std::string_view startingAt) {
              pipelineOrchestrator->enqueue(session, startingAt);
          },
          std::move(startFailed)) {}

RecordingControl::RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter, Enqueue enqueue,
                                   StartFailureReport startFailed)
    : recordingAdapter_(std::move(recordingAdapter)),
      enqueue_(std::move(enqueue)),
      startFailed_(std::move(startFailed)) {}

RecordingSession RecordingControl::start(const RecordingAdapter::StartOptions& options, FailureTold told) {
    try {
        return recordingAdapter_->start(JobIDGenerator::make(), options);
    } catch (const RecordingAlreadyActiveError&) {
        // Nothing changed: the recording that runs is still shown.
        throw;
    } catch (...) {
        // Still inside the handler, so current_exception() is the adapter's error. A report that
        // itself throws would replace that error for the caller.
        if (startFailed_ && told == FailureTold::byReport) startFailed_(std::current_exception());
        throw;
    }
}

RecordingSession RecordingControl::stop() {
    RecordingSession session = recordingAdapter_->stop();
    enqueue_(session, JobStage::recorded);
    return session;
}

RecordingAdapter::ExpectedJobStop RecordingControl::stop(std::string_view jobId) {
    auto result = recordingAdapter_->stop(jobId);
    // The session is read only for a stopped outcome; any other goes back with nothing enqueued.
    if (result.outcome == RecordingAdapter::ExpectedJobStop::Outcome::stopped)
        enqueue_(*result.session, JobStage::recorded);
    return result;
}

}  // namespace corvane
