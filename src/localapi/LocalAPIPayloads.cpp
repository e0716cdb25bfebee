/*
 * Turns jobs, calendar events, the current recording and permission states into the JSON that the
 * API sends. A job has two writers that must agree: jobPayload() builds a JSON value, while
 * appendJobPayload() writes the text straight into a buffer. A member added, renamed or given
 * another default in one needs the same change in the other, at its sorted place. Optional dates
 * and errors that are absent are sent as null.
 */
#include "calendar/CalendarEvent.hpp"
#include "core/common/JsonWrite.hpp"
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
    // Stays null for a job without an error, so the "error" member is present either way.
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

bool LocalAPIHandlers::appendJobPayload(std::string& out, const Job& job) {
    // The buffer may already hold other output, so its length is kept in order to take back
    // exactly what this call adds.
    const std::size_t start = out.size();
    // Names are written without escaping, which holds for the plain literals used below but would
    // not for a name with a quote or backslash.
    const auto key = [&](std::string_view name) {
        out += '"';
        out += name;
        out += "\":";
    };
    // Passes on whether appendJSONString() could write the value; the key is in the buffer by then
    // in either case.
    const auto text = [&](std::string_view name, std::string_view value) {
        key(name);
        return appendJSONString(out, value);
    };
    const auto date = [&](std::string_view name, TimePoint time) {
        key(name);
        out += '"';
        out += iso8601(time);
        out += '"';
    };
    // The members in the order the JSON library sorts them, so the bytes are the same.
    out += '{';
    if (job.completedAt) {
        date("completedAt", *job.completedAt);
    } else {
        key("completedAt");
        out += "null";
    }
    out += ',';
    date("createdAt", job.createdAt);
    out += ',';
    key("error");
    // Once this is false, `valid && ...` skips the later text() calls, keys included. The buffer
    // then holds broken JSON, which does no harm because it is cut off at the end.
    bool valid = true;
    if (job.error) {
        out += '{';
        valid = valid && text("code", job.error->code);
        out += ',';
        valid = valid && text("message", job.error->message);
        out += ",\"retryable\":";
        out += job.error->retryable ? "true" : "false";
        out += ',';
        // "stage" comes last within the error object, after "retryable", to keep the sorted order;
        // the outer "stage" further down is a separate member.
        if (job.error->stage) {
            valid = valid && text("stage", *job.error->stage);
        } else {
            key("stage");
            out += "null";
        }
        out += '}';
    } else {
        out += "null";
    }
    out += ',';
    valid = valid && text("id", job.id);
    out += ',';
    valid = valid && text("meetingId", job.meetingId);
    out += ',';
    key("progressPercent");
    // The default of 0 has to match the one in jobPayload().
    out += std::to_string(job.progressPercent.value_or(0));
    out += ',';
    valid = valid && text("source", job.source);
    out += ',';
    valid = valid && text("stage", job.stage);
    out += ',';
    valid = valid && text("status", job.status);
    out += ',';
    date("updatedAt", job.updatedAt);
    out += ",\"warnings\":[";
    // Stops at the first warning that cannot be written. A plain assignment to `valid` is enough
    // in the body, since it runs only while `valid` is true.
    for (std::size_t i = 0; i < job.warnings.size() && valid; ++i) {
        if (i > 0) out += ',';
        valid = appendJSONString(out, job.warnings[i]);
    }
    out += "]}";
    // All or nothing: if the buffer held 10 bytes on entry, a failure leaves those same 10, and
    // the caller learns of it from the return value.
    if (!valid) out.resize(start);
    return valid;
}

nlohmann::json LocalAPIHandlers::calendarEventPayload(const CalendarEvent& event) {
    return {{"uid", event.uid},
            {"title", event.title},
            {"startAt", iso8601(event.startAt)},
            {"endAt", iso8601(event.endAt)},
            {"participantCount", event.participantCount},
            {"hasMeetingUrl", event.hasMeetingURL}};
}

// A session carries one id, sent both as the job's and as the meeting's.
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

// `kind` selects what the service is asked, while `apiKind` is only the name shown to clients; the
// two can differ, as with screenRecording and "system_audio".
nlohmann::json LocalAPIHandlers::permissionRow(PermissionService& permissionService,
                                               PermissionService::PermissionKind kind,
                                               const std::string& apiKind) {
    const auto status = permissionService.check(kind);
    return {{"kind", apiKind},
            {"status", permissionLabel(status)},
            {"lastCheckedAt", optionalDate(permissionService.lastCheckedAt(kind))}};
}

std::string LocalAPIHandlers::permissionLabel(PermissionService::PermissionStatus status) {
    // Without a default case, compilers that check switches over enums can point out a newly added
    // status.
    switch (status) {
        case PermissionService::PermissionStatus::granted:
            return "granted";
        case PermissionService::PermissionStatus::denied:
            // Clients see "missing" for a denied permission, the same word that the status route
            // uses for a calendar that is not connected.
            return "missing";
        case PermissionService::PermissionStatus::notDetermined:
            return "unknown";
    }
    // Reached only by a value outside the named statuses.
    return "unknown";
}

}  // namespace corvane::localapi
