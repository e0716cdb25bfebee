/*
 * Checks the state the dashboard shows and the actions it lets through: initial values, the
 * current activity, permission setup, starting and stopping, and edits to the settings working
 * copy. Jobs, application state and permissions are changed on the rig and reach the view model
 * through refresh, so tests wait for the future it returns before they read the sections. Start
 * and stop requests set their flags at once, and later refreshes keep or clear them. The activity
 * table needs no view model: it calls a static function with a fixed time.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "automation/AutomationSourceRegistry.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "core/storage/Job.hpp"
#include "dashboard/DashboardTestSupport.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using namespace std::chrono_literals;
using Status = PermissionService::PermissionStatus;

// No refresh is started here, so these are the values that construction alone gives. A page
// reading the model before its first refresh lands sees exactly this state.
TEST(DashboardViewModelState, StartsWithTheInitialValues) {
    test::DashboardRig rig;
    test::RigViewModel model(rig);
    const SettingsWorkingCopy& copy = model.settings().settingsCopy();

    EXPECT_FALSE(model.activity().currentActivity());
    EXPECT_EQ(model.activity().appState(), AppState::idle);
    EXPECT_FALSE(model.activity().isStoppingRecording());
    EXPECT_FALSE(model.activity().isMicrophonePaused());
    EXPECT_TRUE(model.meetings().recentMeetings().empty());
    EXPECT_TRUE(model.schedule().todayAutopilotEvents().empty());
    EXPECT_FALSE(model.schedule().calendarScheduleError());
    EXPECT_TRUE(model.logs().activityLog().empty());
    EXPECT_TRUE(model.logs().errorLog().empty());
    EXPECT_TRUE(model.permissions().rows().empty());
    EXPECT_FALSE(model.updates().isCheckingForUpdates());
    EXPECT_FALSE(model.updates().updateCheckMessage().text);
    EXPECT_FALSE(model.updates().availableUpdate());
    EXPECT_FALSE(model.transcriptionModels().isDownloadingTranscriptionModels());
    EXPECT_FALSE(model.transcriptionModels().transcriptionModelMessage().text);
    EXPECT_TRUE(model.summaryActions().resummarizingMeetingIds().empty());
    EXPECT_FALSE(model.summaryActions().summaryActionMessage().text);
    EXPECT_FALSE(test::statusText(model));
    EXPECT_FALSE(model.settings().summaryProviderList().selectedID);
    EXPECT_FALSE(model.settings().calendarCheck().verifiedSignature);
    // Nothing has been read from the settings store yet, so a load is still due and there is no
    // saved signature to compare edits with.
    EXPECT_TRUE(model.settings().needsLoad());
    EXPECT_FALSE(model.settings().savedSettingsSignature());
    EXPECT_EQ(model.transcriptionModels().transcriptionModelStatus().modelsDirectoryURL,
              FluidAudioSTTModelService::modelsDirectoryURL());

    struct Expected {
        const char* name;
        bool holds;
    };
    // Each row folds related fields into one condition, evaluated while the array is built. A
    // failure prints only the name, so the name has to tell which group broke.
    const Expected working[] = {
        {"summaryEnabled false", !copy.summaryEnabled},
        {"no provider entries", copy.summaryProviderEntries.empty() && copy.summaryProviderAPIKeys.empty()},
        {"port 47823", copy.localHTTPAPIPort == 47823},
        {"API off, no key", !copy.localHTTPAPIEnabled && copy.localApiKey.empty()},
        {"default automation settings", copy.automationSourceSettings == AppSettings::defaultSettings()},
        {"CalDAV empty", !copy.calDAVEnabled && copy.caldavURL.empty() && copy.caldavPassword.empty()},
        {"filter", copy.calendarAutopilotFilter == "meeting_url_or_multiparticipant"},
        {"autopilot times", copy.calendarAutopilotStartLeadSec == 30 &&
                                copy.calendarAutopilotStopGraceSec == 60 &&
                                copy.calendarAutopilotPreEndNotificationSec == 120 &&
                                copy.calendarAutopilotPollIntervalSec == 30},
        {"participants", copy.calendarAutopilotParticipantCountMode == "calendar" &&
                             copy.calendarAutopilotParticipantCount == 2},
        {"language system", copy.languageSelection == "system"},
        {"notifications on", copy.showNotifications && !copy.launchAtLogin && !copy.hideDockIcon},
        {"threshold 0.35", copy.fluidAudioSTTThreshold == 0.35},
        {"speakers auto, 2",
         copy.fluidAudioSTTSpeakersMode == "auto" && copy.fluidAudioSTTSpeakersCount == 2},
        {"voice processing on", copy.microphoneVoiceProcessingEnabled},
    };
    for (const auto& expected : working) EXPECT_TRUE(expected.holds) << expected.name;
}

// Sets the fields that the tables below vary and leaves the rest of Job at its defaults. Without
// completedAt the job counts as still running, and its duration extends to the current time.
Job job(std::string id, std::string status, std::string stage,
        std::chrono::system_clock::time_point updatedAt,
        std::optional<std::chrono::system_clock::time_point> completedAt = std::nullopt) {
    Job made;
    made.id = std::move(id);
    made.status = std::move(status);
    made.stage = std::move(stage);
    made.updatedAt = updatedAt;
    made.completedAt = completedAt;
    return made;
}

// A reading taken while a start is under way: the state stays as passed, and the flag alone marks
// the start. This lets a table row combine a start with idle or with processing.
AppStateReading starting(AppState state) {
    AppStateReading reading(state);
    reading.startingRecording = true;
    return reading;
}

// Jobs with status completed, failed or skipped are ignored. Among the others, one with status
// "recording" comes first, then the latest updatedAt, then the list order. If none is left, the
// activity is made up from the application state, or from a start under way, under the id
// "runtime"; idle and needsPermissions without a start give no activity.
TEST(DashboardViewModelState, CurrentActivityFollowsUnfinishedJobsThenTheState) {
    // A fixed time in whole hours keeps the expected durations exact and independent of how long
    // the test takes.
    const auto now = std::chrono::system_clock::time_point{} + 1000h;
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        AppStateReading state;
        std::optional<std::string> jobId;  // none: no activity
        std::string status;
        std::string stage;
        double duration;
    };
    // The duration runs from updatedAt to completedAt, or to now without one, and does not go
    // below zero. Job "c" runs from now - 60s to now - 20s, which gives 40; job "f" was updated at
    // now + 30s, which would give -30 and becomes 0. Activities with the id "runtime" have
    // duration 0.
    const Case cases[] = {
        {"nothing, idle", {}, AppState::idle, std::nullopt, "", "", 0},
        {"nothing, permissions", {}, AppState::needsPermissions, std::nullopt, "", "", 0},
        {"only finished, idle",
         {job("a", "completed", "completed", now - 5s), job("b", "failed", "packaging", now - 1s),
          job("c", "skipped", "recorded", now)},
         AppState::idle,
         std::nullopt,
         "",
         "",
         0},
        {"nothing, processing", {}, AppState::processing, "runtime", "Processing", "processing", 0},
        {"nothing, recording", {}, AppState::recording, "runtime", "Recording", "recording", 0},
        {"nothing, error", {}, AppState::error, "runtime", "Error", "error", 0},
        {"a start before its recorder runs",
         {},
         starting(AppState::idle),
         "runtime",
         "starting",
         "starting",
         0},
        {"a start beside a meeting processed",
         {job("p", "processing", "transcribing_mic", now - 2s)},
         starting(AppState::processing),
         "p",
         "processing",
         "transcribing_mic",
         2},
        {"a recording beats a newer job",
         {job("p", "processing", "merging_transcripts", now - 1s),
          job("r", "recording", "recording", now - 1h)},
         AppState::idle,
         "r",
         "recording",
         "recording",
         3600},
        {"the latest update wins",
         {job("old", "processing", "packaging", now - 10s),
          job("new", "summarizing", "summarizing", now - 2s)},
         AppState::processing,
         "new",
         "summarizing",
         "summarizing",
         2},
        {"equal times keep the list order",
         {job("first", "processing", "packaging", now - 3s),
          job("second", "processing", "packaging", now - 3s)},
         AppState::idle,
         "first",
         "processing",
         "packaging",
         3},
        {"a recording stage alone is no priority",
         {job("stage", "processing", "recording", now - 1h), job("later", "recorded", "recorded", now - 1s)},
         AppState::idle,
         "later",
         "recorded",
         "recorded",
         1},
        {"up to its completion",
         {job("c", "processing", "packaging", now - 60s, now - 20s)},
         AppState::idle,
         "c",
         "processing",
         "packaging",
         40},
        {"updated in the future",
         {job("f", "processing", "packaging", now + 30s)},
         AppState::idle,
         "f",
         "processing",
         "packaging",
         0},
    };
    for (const Case& c : cases) {
        const auto activity = DashboardActivitySection::currentActivity(c.jobs, c.state, now);
        // Stops the test on a mismatch, because the lines below dereference both optionals. Rows
        // that expect no activity are done after this check.
        ASSERT_EQ(activity.has_value(), c.jobId.has_value()) << c.name;
        if (!activity) continue;
        EXPECT_EQ(activity->jobId, *c.jobId) << c.name;
        EXPECT_EQ(activity->status, c.status) << c.name;
        EXPECT_EQ(activity->stage, c.stage) << c.name;
        EXPECT_DOUBLE_EQ(activity->duration, c.duration) << c.name;
        // A "runtime" activity matches no job, so its expected start stays at now. For a job it is
        // updatedAt, unclamped: job "f" starts at now + 30s although its duration is 0.
        auto startedAt = now;
        for (const auto& j : c.jobs) {
            if (j.id == activity->jobId) startedAt = j.updatedAt;
        }
        EXPECT_EQ(activity->startedAt, startedAt) << c.name;
    }
}

// The permission readings decide, not the needsPermissions state: with microphone and system audio
// granted a start is offered even in that state, and with the microphone denied setup is needed
// even when idle. Missing notifications block nothing. An unfinished job suppresses the setup
// prompt, but a denied microphone still rules out a start.
TEST(DashboardViewModelState, PermissionSetupAndStartFollowTheEffectiveState) {
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        AppState state;
        // The screen recording permission stands for system audio in the row names.
        Status microphone, screen, notifications;
        bool needsSetup, canStart;
        AppState effective;
    };
    const auto now = std::chrono::system_clock::now();
    const Case cases[] = {
        {"only notifications missing",
         {},
         AppState::needsPermissions,
         Status::granted,
         Status::granted,
         Status::denied,
         false,
         true,
         AppState::needsPermissions},
        {"microphone denied",
         {},
         AppState::needsPermissions,
         Status::denied,
         Status::granted,
         Status::granted,
         true,
         false,
         AppState::needsPermissions},
        {"microphone gone since the start-up found it",
         {},
         AppState::idle,
         Status::denied,
         Status::granted,
         Status::granted,
         true,
         false,
         AppState::idle},
        {"system audio not determined",
         {},
         AppState::needsPermissions,
         Status::granted,
         Status::notDetermined,
         Status::granted,
         true,
         false,
         AppState::needsPermissions},
        {"runtime error, microphone denied",
         {},
         AppState::error,
         Status::denied,
         Status::granted,
         Status::granted,
         true,
         false,
         AppState::error},
        // The job keeps its state shown; no start is offered that could only fail.
        {"a job's error, microphone denied",
         {job("j", "processing", "packaging", now)},
         AppState::error,
         Status::denied,
         Status::granted,
         Status::granted,
         false,
         false,
         AppState::error},
        {"a meeting processed, microphone denied",
         {job("j", "processing", "transcribing_mic", now)},
         AppState::processing,
         Status::denied,
         Status::granted,
         Status::granted,
         false,
         false,
         AppState::processing},
        {"recording with everything granted",
         {},
         AppState::recording,
         Status::granted,
         Status::granted,
         Status::granted,
         false,
         false,
         AppState::recording},
        {"a recording job while the state says idle",
         {job("r", "processing", "recording", now)},
         AppState::idle,
         Status::granted,
         Status::granted,
         Status::granted,
         false,
         false,
         AppState::recording},
    };
    for (const Case& c : cases) {
        // A new rig for each row keeps jobs and permissions of one case out of the next. They are
        // all set before the refresh, which is what carries them into the view model.
        test::DashboardRig rig;
        rig.jobs->save(c.jobs);
        rig.appState = c.state;
        rig.permissions->set(PermissionService::PermissionKind::microphone, c.microphone);
        rig.permissions->set(PermissionService::PermissionKind::screenRecording, c.screen);
        rig.permissions->set(PermissionService::PermissionKind::notifications, c.notifications);
        test::RigViewModel model(rig);
        auto applied = model.refresh();
        // The refresh lands through the event loop of this thread, so its future is polled with
        // waitUntil; blocking on it here would hold up the very thread that has to deliver the
        // result.
        ASSERT_TRUE(test::waitUntil([&] { return applied.isFinished(); })) << c.name;
        // The stage counts here: job "r" has status "processing" and stage "recording", and it
        // turns an idle state into recording. In currentActivity, by contrast, that stage alone
        // gives a job no priority.
        EXPECT_EQ(model.effectiveAppState(), c.effective) << c.name;
        EXPECT_EQ(model.needsPermissionSetup(), c.needsSetup) << c.name;
        EXPECT_EQ(model.canStartRecording(), c.canStart) << c.name;
    }
}

// Record shows the start at once, however long the next refresh takes; a refresh begun before the
// click knows nothing of it and leaves it shown, one begun after it says how it went.
TEST(DashboardViewModelState, AStartShowsAtOnceUntilAReadingTakenAfterItTellsHowItWent) {
    test::DashboardRig rig;
    int starts = 0;
    auto dependencies = rig.dependencies();
    // The action only counts, so rig.appState stays idle until the test changes it. That is what
    // makes the first start look as if it never took effect.
    dependencies.startRecordingAction = [&] { ++starts; };
    test::RigViewModel model(rig, std::move(dependencies));
    // Returns the outcome instead of asserting, because ASSERT_ macros need a function returning
    // void, and in the test body a timeout then ends the whole test.
    const auto refreshed = [&] {
        auto applied = model.refresh();
        return test::waitUntil([&] { return applied.isFinished(); });
    };
    ASSERT_TRUE(refreshed());

    // Closed before the refresh begins, so that its reading is held and the click below falls
    // between its beginning and its landing.
    rig.appStateGate.close();
    auto earlier = model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return rig.appStateGate.arrivals() > 0; }));
    model.startRecording();
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(model.activity().isStartingRecording());
    EXPECT_FALSE(model.canStartRecording());
    ASSERT_TRUE(model.activity().currentActivity());
    // The activity is already there although no refresh has landed since the click, so it comes
    // from startRecording itself.
    EXPECT_TRUE(model.activity().currentActivity()->isStarting());
    EXPECT_EQ(model.effectiveAppState(), AppState::idle) << "nothing records yet";

    rig.appStateGate.open();
    ASSERT_TRUE(test::waitUntil([&] { return earlier.isFinished(); }));
    // The landed reading says idle, yet it must not clear the start, because it was begun before
    // the click. Otherwise the display would flicker back to idle while the recorder is coming up.
    EXPECT_TRUE(model.activity().isStartingRecording()) << "read before the click";

    // The start never reached the services: the next reading says so.
    ASSERT_TRUE(refreshed());
    EXPECT_FALSE(model.activity().isStartingRecording());
    EXPECT_FALSE(model.activity().currentActivity());
    EXPECT_TRUE(model.canStartRecording());

    // A recording read after the click ends the start.
    model.startRecording();
    // Set after the click and before the next refresh, so the reading that ends the start is one
    // that finds a recording, unlike the idle one above.
    rig.appState = AppState::recording;
    ASSERT_TRUE(refreshed());
    EXPECT_FALSE(model.activity().isStartingRecording());
    EXPECT_EQ(model.effectiveAppState(), AppState::recording);
}

// The view model passes a stop on only if its last reading says recording and no stop is pending.
// The counters show what reached the injected actions, and isStoppingRecording shows the pending
// stop.
TEST(DashboardViewModelState, StopIsPassedOnOnlyOnceWhileRecordingAndForceStopAlways) {
    test::DashboardRig rig;
    // Declared before the model so that they outlive the actions, which refer to them.
    int stops = 0, forceStops = 0, starts = 0, toggles = 0;
    auto dependencies = rig.dependencies();
    dependencies.startRecordingAction = [&] { ++starts; };
    dependencies.stopRecordingAction = [&] { ++stops; };
    dependencies.forceStopRecordingAction = [&] { ++forceStops; };
    dependencies.toggleMicrophonePauseAction = [&] { ++toggles; };
    test::RigViewModel model(rig, std::move(dependencies));

    model.stopRecording();
    EXPECT_EQ(stops, 0) << "not recording";
    EXPECT_FALSE(model.activity().isStoppingRecording());

    // Changing the rig is not enough: the model learns of the recording through the refresh, and
    // without it the stop would be dropped just like the one above.
    rig.appState = AppState::recording;
    auto applied = model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return applied.isFinished(); }));
    model.stopRecording();
    model.stopRecording();
    EXPECT_EQ(stops, 1) << "a stop is pending";
    EXPECT_TRUE(model.activity().isStoppingRecording());

    // A failed stop: still recording, so the flag survives the refresh.
    applied = model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return applied.isFinished(); }));
    EXPECT_TRUE(model.activity().isStoppingRecording());

    // The pending stop holds back further calls of stopRecording but none of these three. Even
    // startRecording is forwarded during a recording, so callers that want to offer a start have
    // to ask canStartRecording.
    model.forceStopRecording();
    model.startRecording();
    model.toggleMicrophonePause();
    EXPECT_EQ(forceStops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(toggles, 1);

    // Leaving the recording state ends the pending stop, here by moving on to processing. After
    // this refresh a later recording can be stopped again.
    rig.appState = AppState::processing;
    applied = model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return applied.isFinished(); }));
    EXPECT_FALSE(model.activity().isStoppingRecording());
}

TEST(DashboardViewModelState, AutomationSettingsContextIsALiveBindingToTheWorkingCopy) {
    test::DashboardRig rig;
    test::RigViewModel model(rig);
    const auto modules = model.settings().automationSourceModules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules.front()->id(), AutomationSourceID::windowObserver);
    // Passed by address below, so it has to outlive the temporary view model that is built with
    // it.
    const AutomationSourceRegistry none({});
    auto bare = rig.dependencies();
    bare.automationSourceRegistry = &none;
    EXPECT_TRUE(test::RigViewModel(rig, std::move(bare)).settings().automationSourceModules().empty());

    // Both contexts are taken before the edit. If get returned a snapshot from this moment, the
    // second one would miss what is set through the first.
    auto first = model.settings().automationSourceSettingsViewContext();
    auto second = model.settings().automationSourceSettingsViewContext();
    QSignalSpy changed(&model.settings(), &SettingsPageModel::changed);
    // A separate copy: changing it has no effect on the model until it is handed back through set.
    AppSettings edited = first.get();
    WindowObserverConfig observer = windowObserverSettings(edited.automation);
    // Flipped rather than set to a fixed value, so that the edit is a real change whatever the
    // default is.
    observer.enabled = !observer.enabled;
    setWindowObserverSettings(edited.automation, observer);
    // Taken before set, since the comparison at the end needs the signature of the unedited
    // working copy.
    const auto before = model.settings().currentSettingsSignature();
    first.set(edited);
    // One set gives exactly one signal, although the whole settings object is written back and not
    // just the changed field.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(windowObserverSettings(second.get().automation).enabled, observer.enabled);
    EXPECT_NE(model.settings().currentSettingsSignature(), before) << "the edit counts as unsaved";
}

}  // namespace
}  // namespace corvane
