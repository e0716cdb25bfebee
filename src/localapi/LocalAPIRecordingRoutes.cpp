/*
 * Reports the application's state and permissions, and starts, stops and describes its recording.
 * Starting and stopping go through the recording control, while reading the session and switching
 * off the automatic stop go to the adapter obtained from it. The only state kept here between
 * requests is the job stage last worked out, guarded by a mutex; the time of the last start lives
 * in the handlers object. Refusals leave these methods as exceptions, not as responses.
 */
#include "localapi/LocalAPIRecordingRoutes.hpp"

#include "core/common/Unicode.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "localapi/APIError.hpp"
#include "localapi/LocalAPICalendarRoutes.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingErrors.hpp"

namespace corvane::localapi {

namespace {

using Kind = PermissionService::PermissionKind;

constexpr double kStartCooldownSeconds = 2.0;
constexpr std::string_view kDefaultTitle = "Manual recording";

// A member of another type counts as absent: {"title": 5} gives the default title, not an error.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

LocalAPIRecordingRoutes::LocalAPIRecordingRoutes(LocalAPIHandlers& handlers,
                                                 std::shared_ptr<const LocalAPICalendarRoutes> calendar,
                                                 std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                                 std::shared_ptr<PermissionService> permissionService,
                                                 std::shared_ptr<RecordingControl> recordingControl)
    : handlers_(handlers),
      calendar_(std::move(calendar)),
      jobRepository_(std::move(jobRepository)),
      permissionService_(std::move(permissionService)),
      recordingControl_(std::move(recordingControl)) {}

std::optional<std::string> LocalAPIRecordingRoutes::activeJobStage(
    const std::shared_ptr<const std::vector<Job>>& jobs) {
    {
        // The lock covers only the comparison and is released before the scan, so a long job list
        // does not hold up other status requests.
        std::lock_guard lock(activeStageMutex_);
        // The repository hands out the same list until the jobs change.
        if (const auto seen = activeStageJobs_.lock(); seen && seen == jobs) return activeStage_;
    }
    std::optional<std::string> stage;
    // Takes the first job that has not ended, so "newest" rests on the order of the list. With no
    // such job the stage stays empty, and that result is remembered too.
    for (const auto& job : *jobs) {
        if (!job.isTerminal()) {
            stage = job.stage;
            break;
        }
    }
    // Two threads may both have scanned. That costs only time: list and stage are stored together
    // under one lock, and each thread returns the stage of its own list.
    std::lock_guard lock(activeStageMutex_);
    activeStageJobs_ = jobs;
    activeStage_ = stage;
    return stage;
}

HTTPResponse LocalAPIRecordingRoutes::handleStatus(const HTTPRequest& request) {
    const auto session = recordingControl_->recordingAdapter()->currentSession();
    const std::optional<std::string> activeStage = activeJobStage(jobRepository_->snapshot());
    const auto microphone = permissionService_->check(Kind::microphone);
    const auto systemAudio = permissionService_->check(Kind::screenRecording);
    const auto notifications = permissionService_->check(Kind::notifications);
    const auto settings = handlers_.appSettingsStore()->load(*handlers_.loggingService());
    // The calendar's state follows from the settings and not from the permission service, yet it
    // is reported below in the same words, "granted" and "missing".
    const bool calendarConnected = calendar_->isCalendarConnected(settings);

    // A running recording outranks the jobs: while an older job is still being processed, a new
    // recording makes this the recording stage. It is null when there is neither.
    nlohmann::json currentStage = nullptr;
    if (session)
        currentStage = std::string(JobStage::recording);
    else if (activeStage)
        currentStage = *activeStage;
    return LocalAPIHandlers::jsonResponse(
        {{"app", "running"},
         {"recording", session.has_value()},
         {"currentJobId", session ? nlohmann::json(session->jobId) : nlohmann::json(nullptr)},
         {"currentStage", currentStage},
         {"calendarConnected", calendarConnected},
         {"permissions",
          {{"microphone", LocalAPIHandlers::permissionLabel(microphone)},
           {"systemAudio", LocalAPIHandlers::permissionLabel(systemAudio)},
           {"calendar", calendarConnected ? "granted" : "missing"},
           {"notifications", LocalAPIHandlers::permissionLabel(notifications)}}}},
        request);
}

HTTPResponse LocalAPIRecordingRoutes::handlePermissions(const HTTPRequest& request) {
    auto rows = nlohmann::json::array();
    rows.push_back(LocalAPIHandlers::permissionRow(*permissionService_, Kind::microphone, "microphone"));
    rows.push_back(
        LocalAPIHandlers::permissionRow(*permissionService_, Kind::screenRecording, "system_audio"));
    // The calendar routes supply this row themselves, as the connection is not one of the kinds
    // asked of the permission service here.
    rows.push_back(calendar_->calendarConnectionRow());
    rows.push_back(
        LocalAPIHandlers::permissionRow(*permissionService_, Kind::notifications, "notifications"));
    return LocalAPIHandlers::jsonResponse({{"permissions", rows}}, request);
}

HTTPResponse LocalAPIRecordingRoutes::handleRecordingStart(const HTTPRequest& request) {
    // Comes before the body is read, so a call refused by the cooldown changes nothing.
    LocalAPIHandlers::enforceCooldown(handlers_.lastRecordingStartAt(), kStartCooldownSeconds,
                                      "invalid_state", "Recording start is rate-limited.");
    const auto body = request.jsonObject();
    std::string title(kDefaultTitle);
    if (const auto given = textMember(body, "title")) {
        const auto trimmed = Unicode::trimWhitespace(*given);
        // "  Standup " becomes "Standup", while a title of blanks only leaves "Manual recording"
        // in place.
        if (!trimmed.empty()) title = std::string(trimmed);
    }
    RecordingAdapter::StartOptions options;
    options.source = std::string(JobSource::manual);
    options.title = title;
    const auto session = recordingControl_->start(options);
    // Set only once start() has returned, so a start that throws does not begin a cooldown and can
    // be tried again. The steady clock is unaffected by changes to the system time.
    handlers_.setLastRecordingStartAt(std::chrono::steady_clock::now());
    return LocalAPIHandlers::jsonResponse(
        {{"jobId", session.jobId}, {"meetingId", session.jobId}, {"status", "recording"}}, request);
}

RecordingSession LocalAPIRecordingRoutes::stopRecording(const std::optional<std::string>& expectedJobId) {
    if (!expectedJobId) return recordingControl_->stop();
    // The expected id goes into the stop call itself. Comparing it here first would leave a gap in
    // which another recording could take over and be stopped by mistake.
    auto result = recordingControl_->stop(*expectedJobId);
    using Outcome = RecordingAdapter::ExpectedJobStop::Outcome;
    switch (result.outcome) {
        case Outcome::stopped:
            // Relies on a stopped outcome carrying a session; the optional is not tested before it
            // is read.
            return std::move(*result.session);
        case Outcome::otherJobRecording:
            throw APIError(409, "no_active_recording", "Requested job is not the active recording.");
        case Outcome::nothingRecording:
            break;
    }
    // Not a plain stop now: it would stop a recording that started since.
    throw NoActiveRecordingError();
}

HTTPResponse LocalAPIRecordingRoutes::handleRecordingStop(const HTTPRequest& request) {
    const auto body = request.jsonObject();
    // Without a "jobId" in the body, whichever recording is running is stopped.
    const auto session = stopRecording(textMember(body, "jobId"));
    return LocalAPIHandlers::jsonResponse(
        {{"jobId", session.jobId}, {"meetingId", session.jobId}, {"status", "recorded"}}, request);
}

HTTPResponse LocalAPIRecordingRoutes::handleDisableAutoStop(const HTTPRequest& request) {
    RecordingSession session;
    // Only these two refusals are given a status here, 409 and 422; other exceptions pass through
    // unchanged.
    try {
        session = recordingControl_->recordingAdapter()->disableAutoStop();
    } catch (const NoActiveRecordingError&) {
        throw APIError(409, "no_active_recording", "There is no active recording.");
    } catch (const NotCalendarRecordingError&) {
        throw APIError(422, "not_a_calendar_recording",
                       "Auto-stop can only be disabled for calendar recordings.");
    }
    return LocalAPIHandlers::jsonResponse(
        {{"jobId", session.jobId}, {"autoStopDisabled", session.autoStopDisabled}}, request);
}

HTTPResponse LocalAPIRecordingRoutes::handleCurrentRecording(const HTTPRequest& request) {
    const auto session = recordingControl_->recordingAdapter()->currentSession();
    // Having no recording is a normal answer, a JSON null, and not an error.
    if (!session) return LocalAPIHandlers::jsonResponse(nullptr, request);
    return LocalAPIHandlers::jsonResponse(LocalAPIHandlers::currentRecordingPayload(*session), request);
}

}  // namespace corvane::localapi
