/*
 * Reloads the whole dashboard in one step: refresh() starts eight independent loads, and
 * applyRefresh() copies their results into the view model once all are in. The loads share one
 * RefreshResults, whose counter finds the last arrival and whose promise finishes the future given
 * to the caller. If the generation changes before the last result lands, nothing is applied and
 * that future is cancelled. currentActivity() works out the activity shown from the jobs, or from
 * the app state when no job is unfinished.
 */
#include <QPromise>
#include <algorithm>

#include "core/common/Error.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

namespace {

std::string_view caseName(AppState state) {
    switch (state) {
        case AppState::idle:
            return "idle";
        case AppState::needsPermissions:
            return "needsPermissions";
        case AppState::recording:
            return "recording";
        case AppState::processing:
            return "processing";
        case AppState::error:
            return "error";
    }
    return "idle";
}

}  // namespace

// What the eight loads of one refresh bring, gathered until the last one is in.
struct DashboardViewModel::RefreshResults {
    std::optional<CurrentActivity> activity;
    std::vector<RecentMeeting> meetings;
    AutopilotSchedule schedule;
    dashboard::Attempt<SettingsWorkingCopy> settings;
    LogPanelTexts logs;
    std::vector<PermissionRow> permissions;
    AppState appState = AppState::idle;
    bool microphonePaused = false;

    // One for each field above. A load added to or taken from refresh() must change this number
    // too, or the results would be applied too early or not at all.
    int pending = 8;
    // Set by the first outdated arrival, so the promise is cancelled and finished once though
    // other loads land later.
    bool dropped = false;
    QPromise<void> applied;
};

std::optional<CurrentActivity> DashboardViewModel::currentActivity(
    const std::vector<Job>& jobs, AppState appState, std::chrono::system_clock::time_point now) {
    std::vector<const Job*> unfinished;
    for (const auto& job : jobs) {
        if (!job.isTerminal()) unfinished.push_back(&job);
    }
    // Recording jobs come first, then the latest updatedAt; ties keep the order of the input. With
    // a processing job updated at 12:05 and a recording one at 12:00, the recording job is chosen.
    std::stable_sort(unfinished.begin(), unfinished.end(), [](const Job* a, const Job* b) {
        const bool aRecording = a->status == JobStatus::recording;
        const bool bRecording = b->status == JobStatus::recording;
        if (aRecording != bRecording) return aRecording;
        return a->updatedAt > b->updatedAt;
    });
    if (!unfinished.empty()) {
        const Job& job = *unfinished.front();
        // Seconds run from the last update to completion, or to now without one: updated at
        // 12:00:00 and now 12:01:30 gives 90. An end before the update would be negative and
        // becomes 0.
        const auto end = job.completedAt.value_or(now);
        const double seconds = std::chrono::duration<double>(end - job.updatedAt).count();
        return CurrentActivity{job.id, job.status, job.stage, job.updatedAt, std::max(0.0, seconds)};
    }
    // With no unfinished job the app state stands in: processing gives the status "Processing",
    // the stage "processing" and 0 seconds.
    if (appState == AppState::idle || appState == AppState::needsPermissions) return std::nullopt;
    std::string stage(caseName(appState));
    std::string status = stage;
    status.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(status.front())));
    return CurrentActivity{std::string(CurrentActivity::runtimeJobID), status, stage, now, 0};
}

QFuture<void> DashboardViewModel::refresh() {
    // Shared by the continuations, so it outlives this call and lasts until the last of them is
    // gone.
    auto results = std::make_shared<RefreshResults>();
    results->applied.start();
    QFuture<void> applied = results->applied.future();
    const std::uint64_t generation = generation_;
    // Each load lands here on the GUI thread; the last one applies them all.
    const auto land = [this, results, generation]<typename T>(T RefreshResults::*member) {
        return [this, results, generation, member](T value) {
            if (results->dropped) return;
            if (!isCurrent(generation)) {
                results->dropped = true;
                // Cancelled before it is finished, so continuations chained with then() are
                // skipped and no waiter is left hanging.
                results->applied.future().cancel();
                results->applied.finish();
                return;
            }
            (*results).*member = std::move(value);
            if (--results->pending > 0) return;
            applyRefresh(*results);
            results->applied.finish();
        };
    };
    const auto dependencies = dependencies_;
    const auto logs = logPanelReader_;

    dashboard::runLoad(std::optional<CurrentActivity>{}, [dependencies] {
        const auto jobs = dependencies->jobRepository->load();
        const AppState state = dependencies->appStateProvider();
        return currentActivity(jobs, state, dependencies->clock->now());
    }).then(this, land(&RefreshResults::activity));
    dashboard::runLoad(std::vector<RecentMeeting>{}, [dependencies] {
        return dependencies->loadRecentMeetings();
    }).then(this, land(&RefreshResults::meetings));
    loadTodayAutopilotEventsIfNeeded().then(this, land(&RefreshResults::schedule));
    // Settings that need no load still land, as an empty attempt that is ready at once; otherwise
    // the counter would stop at 1 and nothing would be applied.
    if (!settings_.needsLoad()) {
        QtFuture::makeReadyFuture(dashboard::Attempt<SettingsWorkingCopy>{})
            .then(this, land(&RefreshResults::settings));
    } else {
        dashboard::runAttempt<SettingsWorkingCopy>([dependencies] {
            return SettingsSection::loadSettings(*dependencies);
        }).then(this, land(&RefreshResults::settings));
    }
    dashboard::runLoad(LogPanelTexts{}, [logs] {
        return logs->read();
    }).then(this, land(&RefreshResults::logs));
    dashboard::runLoad(std::vector<PermissionRow>{}, [dependencies] {
        return loadPermissions(*dependencies->permissionService);
    }).then(this, land(&RefreshResults::permissions));
    dashboard::runLoad(AppState::idle, [dependencies] {
        return dependencies->appStateProvider();
    }).then(this, land(&RefreshResults::appState));
    dashboard::runLoad(false, [dependencies] {
        return dependencies->microphonePausedProvider();
    }).then(this, land(&RefreshResults::microphonePaused));
    return applied;
}

void DashboardViewModel::applyRefresh(RefreshResults& results) {
    currentActivity_ = results.activity;
    appState_ = results.appState;
    // Either source is enough, since the job list and the app state are read by separate loads and
    // can disagree for a moment.
    const bool recording =
        (results.activity && results.activity->isRecording()) || results.appState == AppState::recording;
    // The stopping flag stays up while a recording is still seen and drops with the first refresh
    // that finds none.
    if (!recording) isStoppingRecording_ = false;
    isMicrophonePaused_ = recording && results.microphonePaused;
    // Compared before the move, so an unchanged list is neither replaced nor announced.
    const bool meetingsDiffer = results.meetings != recentMeetings_;
    if (meetingsDiffer) recentMeetings_ = std::move(results.meetings);
    todayAutopilotEvents_ = std::move(results.schedule.events);
    calendarScheduleError_ = std::move(results.schedule.error);
    const bool settingsApplied = settings_.applyLoad(std::move(results.settings));
    activityLog_ = std::move(results.logs.activity);
    errorLog_ = std::move(results.logs.errors);
    permissions_ = std::move(results.permissions);
    lastRefreshAt_ = dependencies_->clock->now();

    // Signals start only after every member is set, so a slot that reads several of them sees one
    // and the same refresh.
    emit activityChanged();
    if (meetingsDiffer) emit meetingsChanged();
    emit scheduleChanged();
    if (settingsApplied) emit settings_.changed();
    emit logsChanged();
    emit permissionsChanged();
}

}  // namespace corvane
