#include "pipeline/RecordingControl.hpp"

#include "core/storage/Job.hpp"
#include "core/storage/JobIDGenerator.hpp"
#include "pipeline/PipelineOrchestrator.hpp"

namespace corvane {

RecordingControl::RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter,
                                   std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator)
    : RecordingControl(std::move(recordingAdapter),
                       [pipelineOrchestrator = std::move(pipelineOrchestrator)](
                           const RecordingSession& session, std::string_view startingAt) {
                           pipelineOrchestrator->enqueue(session, startingAt);
                       }) {}

RecordingControl::RecordingControl(std::shared_ptr<RecordingAdapter> recordingAdapter, Enqueue enqueue)
    : recordingAdapter_(std::move(recordingAdapter)), enqueue_(std::move(enqueue)) {}

RecordingSession RecordingControl::start(const RecordingAdapter::StartOptions& options) {
    return recordingAdapter_->start(JobIDGenerator::make(), options);
}

RecordingSession RecordingControl::stop() {
    RecordingSession session = recordingAdapter_->stop();
    enqueue_(session, JobStage::recorded);
    return session;
}

RecordingAdapter::ExpectedJobStop RecordingControl::stop(std::string_view jobId) {
    auto result = recordingAdapter_->stop(jobId);
    if (result.outcome == RecordingAdapter::ExpectedJobStop::Outcome::stopped)
        enqueue_(*result.session, JobStage::recorded);
    return result;
}

}  // namespace corvane
