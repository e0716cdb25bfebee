#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/Job.hpp"
#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {
class JobRepositoryProtocol;
class PermissionService;
class RecordingControl;
}  // namespace corvane
namespace corvane::localapi {

class LocalAPICalendarRoutes;
class LocalAPIHandlers;

// The application's state and permissions, and control of its one recording through the
// application's recording control: start, stop (handed on to the pipeline), keeping a calendar
// recording past its automatic stop.
class LocalAPIRecordingRoutes {
  public:
    LocalAPIRecordingRoutes(LocalAPIHandlers& handlers,
                            std::shared_ptr<const LocalAPICalendarRoutes> calendar,
                            std::shared_ptr<JobRepositoryProtocol> jobRepository,
                            std::shared_ptr<PermissionService> permissionService,
                            std::shared_ptr<RecordingControl> recordingControl);

    HTTPResponse handleStatus(const HTTPRequest& request);
    HTTPResponse handlePermissions(const HTTPRequest& request);
    HTTPResponse handleRecordingStart(const HTTPRequest& request);
    HTTPResponse handleRecordingStop(const HTTPRequest& request);
    HTTPResponse handleDisableAutoStop(const HTTPRequest& request);
    HTTPResponse handleCurrentRecording(const HTTPRequest& request);

  private:
    // Stops the recording, of that job only when one is named, and hands it to the pipeline.
    RecordingSession stopRecording(const std::optional<std::string>& expectedJobId);
    // The stage of the newest job still running, worked out once per list of jobs.
    std::optional<std::string> activeJobStage(const std::shared_ptr<const std::vector<Job>>& jobs);

    LocalAPIHandlers& handlers_;
    std::shared_ptr<const LocalAPICalendarRoutes> calendar_;
    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<PermissionService> permissionService_;
    std::shared_ptr<RecordingControl> recordingControl_;
    std::mutex activeStageMutex_;
    std::weak_ptr<const std::vector<Job>> activeStageJobs_;
    std::optional<std::string> activeStage_;
};

}  // namespace corvane::localapi
