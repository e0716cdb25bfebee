#pragma once
#include <memory>
#include <string>

#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"

namespace corvane {
class JobRepositoryProtocol;
class PipelineOrchestrator;
class RecordingAdapter;
}  // namespace corvane
namespace corvane::localapi {

// The jobs of the jobs file in pages, one job, and cancelling a job that still records or
// is being processed.
class LocalAPIJobRoutes {
  public:
    LocalAPIJobRoutes(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                      std::shared_ptr<RecordingAdapter> recordingAdapter,
                      std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator);

    HTTPResponse handleJobs(const HTTPRequest& request);
    // GET /jobs/{id} and POST /jobs/{id}/cancel.
    HTTPResponse handleJobRoute(const HTTPRequest& request);
    HTTPResponse handleJobCancel(const std::string& jobID, const HTTPRequest& request);

  private:
    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<RecordingAdapter> recordingAdapter_;
    std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator_;
};

}  // namespace corvane::localapi
