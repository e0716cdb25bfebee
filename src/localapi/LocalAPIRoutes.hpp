#pragma once
#include <functional>
#include <memory>

#include "core/lifecycle/AppState.hpp"

namespace corvane {
class CalDAVCalendarService;
class JobRepositoryProtocol;
class PermissionService;
class PipelineOrchestrator;
class RecordingAdapter;
class RecordingControl;
class StorageServiceProtocol;
}  // namespace corvane
namespace corvane::localapi {

class LocalAPIHandlers;

// The services the routes drive on behalf of the API's callers.
struct LocalAPIRouteServices {
    std::shared_ptr<JobRepositoryProtocol> jobRepository;
    std::shared_ptr<PermissionService> permissionService;
    std::shared_ptr<StorageServiceProtocol> storageService;
    std::shared_ptr<RecordingAdapter> recordingAdapter;
    std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator;
    // Kept for the routes; none reads it yet (the status answers "running").
    std::function<AppState()> appStateProvider;
    // None: a calendar service of the API's own, on the process-wide fetch cache.
    std::shared_ptr<CalDAVCalendarService> calendarService;
    // Starts and stops the recording; none: one over the adapter and the pipeline above.
    std::shared_ptr<RecordingControl> recordingControl;
};

// Adds every route of the API to `handlers`, in the order they are matched.
void installLocalAPIRoutes(LocalAPIHandlers& handlers, LocalAPIRouteServices services);

// The route whose reads take turns on one of the listener's workers: on a full log a read
// takes a while, and callers of it alone must not hold up the other routes.
inline constexpr const char* localAPILogsRoutePath = "/logs/recent";

}  // namespace corvane::localapi
