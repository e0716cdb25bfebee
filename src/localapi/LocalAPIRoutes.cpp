/*
 * Builds the API's route groups and registers each of their handlers under a method and path.
 * Services that the caller left out are made first, then the groups, then the routes that call
 * them. Every route holds a share of its group, which keeps the groups alive after this function
 * returns. The recording group stores a plain reference to `handlers`, so that object must outlive
 * the use of its routes.
 */
#include "localapi/LocalAPIRoutes.hpp"

#include "calendar/CalDAVCalendarService.hpp"
#include "core/logging/LoggingService.hpp"
#include "localapi/LocalAPICalendarRoutes.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "localapi/LocalAPIJobRoutes.hpp"
#include "localapi/LocalAPILogReader.hpp"
#include "localapi/LocalAPIMeetingRoutes.hpp"
#include "localapi/LocalAPIRecordingRoutes.hpp"
#include "localapi/LocalAPISettingsRoutes.hpp"
#include "pipeline/RecordingControl.hpp"

namespace corvane::localapi {

namespace {

// A route answered by `call` on the route group, which the route keeps alive; `answers` as
// in LocalAPIHandlers::Route.
template <typename Group>
LocalAPIHandlers::Route route(std::string method, std::string path, bool prefix, std::shared_ptr<Group> group,
                              HTTPResponse (Group::*call)(const HTTPRequest&),
                              std::vector<std::string> answers = {}) {
    // The initialisers follow the member order of LocalAPIHandlers::Route. The group is moved into
    // the lambda, and `call` is a member pointer, hence the `.*` on the dereferenced group.
    return {
        std::move(method), std::move(path), prefix,
        [group = std::move(group), call](const HTTPRequest& request) { return ((*group).*call)(request); },
        std::move(answers)};
}

// The twin for const handlers. A pointer to a const member function has a different type and would
// not match the template above, so a change to one body belongs in both.
template <typename Group>
LocalAPIHandlers::Route route(std::string method, std::string path, bool prefix, std::shared_ptr<Group> group,
                              HTTPResponse (Group::*call)(const HTTPRequest&) const,
                              std::vector<std::string> answers = {}) {
    return {
        std::move(method), std::move(path), prefix,
        [group = std::move(group), call](const HTTPRequest& request) { return ((*group).*call)(request); },
        std::move(answers)};
}

}  // namespace

// `services` is taken by value, so filling in the defaults does not alter the caller's copy.
void installLocalAPIRoutes(LocalAPIHandlers& handlers, LocalAPIRouteServices services) {
    if (!services.calendarService) services.calendarService = std::make_shared<CalDAVCalendarService>();
    // Made over the same adapter and pipeline that the job routes receive, so both work on the
    // same recording. This has to happen before the groups are built, as they take the pointers as
    // they are at that moment.
    if (!services.recordingControl)
        services.recordingControl =
            std::make_shared<RecordingControl>(services.recordingAdapter, services.pipelineOrchestrator);
    // Built before the recording group, which uses it for the calendar's part of the status and
    // permissions answers.
    const auto calendar = std::make_shared<LocalAPICalendarRoutes>(handlers, services.calendarService);
    const auto recording = std::make_shared<LocalAPIRecordingRoutes>(
        handlers, calendar, services.jobRepository, services.permissionService, services.recordingControl);
    const auto jobs = std::make_shared<LocalAPIJobRoutes>(services.jobRepository, services.recordingAdapter,
                                                          services.pipelineOrchestrator);
    const auto meetings =
        std::make_shared<LocalAPIMeetingRoutes>(services.jobRepository, services.storageService);
    const auto settings = std::make_shared<LocalAPISettingsRoutes>(handlers, services.permissionService);
    // The directory is asked for once, here, so `handlers` must already have its logging service.
    const auto logs = std::make_shared<LocalAPILogReader>(handlers.loggingService()->logsDirectoryURL());

    handlers.addRoute(route("GET", "/status", false, recording, &LocalAPIRecordingRoutes::handleStatus));
    handlers.addRoute(
        route("GET", "/permissions", false, recording, &LocalAPIRecordingRoutes::handlePermissions));
    handlers.addRoute(
        route("POST", "/recording/start", false, recording, &LocalAPIRecordingRoutes::handleRecordingStart));
    handlers.addRoute(
        route("POST", "/recording/stop", false, recording, &LocalAPIRecordingRoutes::handleRecordingStop));
    handlers.addRoute(route("POST", "/recording/disable-auto-stop", false, recording,
                            &LocalAPIRecordingRoutes::handleDisableAutoStop));
    handlers.addRoute(route("GET", "/recording/current", false, recording,
                            &LocalAPIRecordingRoutes::handleCurrentRecording));
    handlers.addRoute(route("GET", "/jobs", false, jobs, &LocalAPIJobRoutes::handleJobs));
    // A prefix route: "/jobs/42" comes here, while plain "/jobs" is answered by the exact route
    // above.
    handlers.addRoute(route("GET", "/jobs/", true, jobs, &LocalAPIJobRoutes::handleJobRoute, {"/jobs/*"}));
    // Shares its handler with the GET route above and differs in method and in the path pattern
    // listed.
    handlers.addRoute(
        route("POST", "/jobs/", true, jobs, &LocalAPIJobRoutes::handleJobRoute, {"/jobs/*/cancel"}));
    // This route and "/meetings/recent" must be added before the "/meetings/" prefix. Routes are
    // matched in order, so the prefix would otherwise take "today" for a meeting id and answer
    // 404.
    handlers.addRoute(
        route("GET", "/meetings/today", false, meetings, &LocalAPIMeetingRoutes::handleMeetingsToday));
    handlers.addRoute(
        route("GET", "/meetings/recent", false, meetings, &LocalAPIMeetingRoutes::handleMeetingsRecent));
    // The three patterns mirror the path shapes that handleMeetingRoute() accepts; a new branch
    // there needs its pattern here.
    handlers.addRoute(route("GET", "/meetings/", true, meetings, &LocalAPIMeetingRoutes::handleMeetingRoute,
                            {"/meetings/*", "/meetings/*/summary", "/meetings/*/transcript"}));
    handlers.addRoute(
        route("GET", "/calendar/today", false, calendar, &LocalAPICalendarRoutes::handleCalendarToday));
    handlers.addRoute(
        route("POST", "/calendar/sync", false, calendar, &LocalAPICalendarRoutes::handleCalendarSync));
    handlers.addRoute(route("GET", "/settings", false, settings, &LocalAPISettingsRoutes::handleSettingsGet));
    handlers.addRoute(route("PUT", "/settings", false, settings, &LocalAPISettingsRoutes::handleSettingsPut));
    // Uses the shared constant instead of a literal, so that code which treats this route
    // specially cannot drift away from the path registered here.
    handlers.addRoute(route("GET", localAPILogsRoutePath, false, logs, &LocalAPILogReader::handleRecentLogs));
}

}  // namespace corvane::localapi
