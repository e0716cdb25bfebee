#include "calendar/CalendarEvent.hpp"
#include "core/storage/Job.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane::localapi {

namespace {

nlohmann::json optionalDate(const std::optional<TimePoint>& time) {
    return time ? nlohmann::json(LocalAPIHandlers::iso8601(*time)) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json LocalAPIHandlers::jobPayload(const Job& job) {
    nlohmann::json error = nullptr;
    if (job.error) {
        error = {{"code", job.error->code},
                 {"message", job.error->message},
                 {"stage", job.error->stage ? nlohmann::json(*job.error->stage) : nlohmann::json(nullptr)},
                 {"retryable", job.error->retryable}};
    }
    return {{"id", job.id},
            {"meetingId", job.meetingId},
            {"status", job.status},
            {"stage", job.stage},
            {"progressPercent", job.progressPercent.value_or(0)},
            {"source", job.source},
            {"createdAt", iso8601(job.createdAt)},
            {"updatedAt", iso8601(job.updatedAt)},
            {"completedAt", optionalDate(job.completedAt)},
            {"warnings", job.warnings},
            {"error", error}};
}

nlohmann::json LocalAPIHandlers::calendarEventPayload(const CalendarEvent& event) {
    return {{"uid", event.uid},
            {"title", event.title},
            {"startAt", iso8601(event.startAt)},
            {"endAt", iso8601(event.endAt)},
            {"participantCount", event.participantCount},
            {"hasMeetingUrl", event.hasMeetingURL}};
}

nlohmann::json LocalAPIHandlers::currentRecordingPayload(const RecordingSession& session) {
    return {{"jobId", session.jobId},
            {"meetingId", session.jobId},
            {"status", "recording"},
            {"source", session.source},
            {"title", session.title},
            {"startedAt", iso8601(session.startedAt)},
            {"autoStopDisabled", session.autoStopDisabled},
            {"microphoneDegraded", session.microphoneDegraded},
            {"warnings", session.recordingWarnings}};
}

nlohmann::json LocalAPIHandlers::permissionRow(PermissionService& permissionService,
                                               PermissionService::PermissionKind kind,
                                               const std::string& apiKind) {
    const auto status = permissionService.check(kind);
    return {{"kind", apiKind},
            {"status", permissionLabel(status)},
            {"lastCheckedAt", optionalDate(permissionService.lastCheckedAt(kind))}};
}

std::string LocalAPIHandlers::permissionLabel(PermissionService::PermissionStatus status) {
    switch (status) {
        case PermissionService::PermissionStatus::granted:
            return "granted";
        case PermissionService::PermissionStatus::denied:
            return "missing";
        case PermissionService::PermissionStatus::notDetermined:
            return "unknown";
    }
    return "unknown";
}

}  // namespace corvane::localapi
