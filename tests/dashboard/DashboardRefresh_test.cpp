/*
 * Drives the view model's refresh from a single turn to the running loop, with fake stores whose
 * gates hold a load until the test lets it go. One turn starts its loads on workers, waits for
 * them together and then applies the result to the sections, whose change signals the tests count.
 * The settings are the exception: they fill a working copy once, and later turns leave the user's
 * edits alone. While a gate is closed a turn stays unfinished, which is how the tests examine
 * overlapping turns, stopping half-way and changes of state met during a turn.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/storage/Job.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using namespace std::chrono_literals;
using test::waitUntil;

// The assertion ends this helper, not the test that called it: after a timeout the failure is
// recorded and the caller's next lines still run.
void finish(QFuture<void> refresh) {
    ASSERT_TRUE(waitUntil([&] { return refresh.isFinished(); }));
}

// The id is what the first test expects to find in the activity; a later test turns a copy of this
// job into one that is processing.
Job recordingJob() {
    Job job;
    job.id = "job-1";
    job.status = "recording";
    job.stage = "recording";
    job.updatedAt = std::chrono::system_clock::now();
    return job;
}

// The slow loads (meetings, settings, permissions) run side by side, and beside them one worker
// reads the quick ones in turn (jobs, logs, the app's state), since a hand-over between threads
// costs more than any of those reads.
TEST(DashboardRefresh, RunsTheLoadsTogetherAndAppliesThemInOneStep) {
    test::DashboardRig rig;
    rig.jobs->save({recordingJob()});
    rig.microphonePaused = true;
    test::RigViewModel model(rig);
    // The app state's gate must stay last: the loops below leave out the final element, because
    // that load is not reached until the jobs have been read.
    test::Gate* gates[] = {&rig.jobs->gate, &rig.meetingsGate, &rig.settings->gate, &rig.permissions->gate,
                           &rig.appStateGate};
    for (auto* gate : gates) gate->close();
    rig.setMeetings({RecentMeeting{.id = "/m/1", .title = "Standup", .status = "completed"}});

    std::vector<std::string> seenAtFirstSignal;
    // Looks at the other sections from inside the activity's first signal. Had they been applied
    // in separate steps, some would still be empty here and show as "-" or "0".
    QObject::connect(&model.activity(), &DashboardActivitySection::changed, &model, [&] {
        if (!seenAtFirstSignal.empty()) return;
        seenAtFirstSignal.push_back(
            model.activity().currentActivity() ? model.activity().currentActivity()->jobId : "-");
        seenAtFirstSignal.push_back(std::to_string(model.meetings().recentMeetings().size()));
        seenAtFirstSignal.push_back(std::to_string(model.permissions().rows().size()));
        seenAtFirstSignal.push_back(!model.settings().needsLoad() ? "settings" : "-");
        seenAtFirstSignal.push_back(model.activity().isMicrophonePaused() ? "paused" : "-");
    });
    QSignalSpy logs(&model.logs(), &DashboardLogsSection::changed);

    auto applied = model.refresh();
    // Every held load of its own worker is waiting at once: none of them waits for another. The
    // app's state, read after the jobs on the quick loads' worker, waits for them.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(std::begin(gates), std::end(gates) - 1,
                           [](auto* gate) { return gate->arrivals() > 0; });
    }));
    test::settle(30);
    // Still zero because the jobs gate is closed and the same worker reads the app's state only
    // after the jobs.
    EXPECT_EQ(rig.appStateGate.arrivals(), 0);
    // Opens jobs, meetings, settings and permissions in turn. After each one the activity must not
    // have signalled, as the app's state is still held back by its own gate.
    for (std::size_t i = 0; i + 1 < std::size(gates); ++i) {
        gates[i]->open();
        test::settle(30);
        EXPECT_TRUE(seenAtFirstSignal.empty()) << "applied before load " << i << " of the held ones was in";
    }
    gates[std::size(gates) - 1]->open();
    finish(applied);
    EXPECT_EQ(seenAtFirstSignal, (std::vector<std::string>{"job-1", "1", "3", "settings", "paused"}));
    EXPECT_EQ(logs.count(), 1);
    EXPECT_TRUE(model.activity().lastRefreshAt());
}

TEST(DashboardRefresh, AssignsTheMeetingsOnlyWhenTheyChanged) {
    test::DashboardRig rig;
    test::RigViewModel model(rig);
    QSignalSpy meetings(&model.meetings(), &DashboardMeetingsSection::changed);
    QSignalSpy schedule(&model.schedule(), &DashboardScheduleSection::changed);
    RecentMeeting meeting{.id = "/m/1", .title = "Standup", .status = "completed"};
    rig.setMeetings({meeting});
    finish(model.refresh());
    finish(model.refresh());
    // Two turns with equal lists give one signal: the first fills the empty section, the second
    // finds nothing new.
    EXPECT_EQ(meetings.count(), 1);
    EXPECT_EQ(schedule.count(), 2) << "the schedule is assigned on every refresh";

    // The title and status stay the same, so the second signal depends on the comparison covering
    // this field as well.
    meeting.needsFolderRename = true;
    rig.setMeetings({meeting});
    finish(model.refresh());
    EXPECT_EQ(meetings.count(), 2);
    EXPECT_TRUE(model.meetings().recentMeetings().front().needsFolderRename);

    RecentMeeting dated = meeting;
    // The epoch is a set value, not an absent one, so it must not compare equal to a meeting
    // without a timestamp.
    dated.timestamp = std::chrono::system_clock::time_point{};
    EXPECT_NE(dated, meeting) << "a timestamp on one side only differs";
}

// A loop refresh that read the folders before a rename, and lands after the rename's own
// refresh, would put the old title back.
TEST(DashboardRefresh, AnEarlierRefreshNeverLandsItsMeetingsOverALaterOne) {
    // Starts closed and is used by the first read alone; later reads pass without touching it.
    test::Gate firstRead(false);
    std::atomic<int> reads = 0;
    test::DashboardRig rig;
    DashboardDependencies dependencies = rig.dependencies();
    dependencies.loadRecentMeetings = [&] {
        const bool first = ++reads == 1;
        // The title is chosen before the wait at the gate, as in a read that saw the folders
        // before the rename but delivers them late.
        std::vector<RecentMeeting> list{
            {.id = "/m/1", .title = first ? "Old title" : "New title", .status = "completed"}};
        if (first) firstRead.pass();
        return sharedRows(std::move(list));
    };
    test::RigViewModel model(rig, std::move(dependencies));
    auto early = model.refresh();
    // Makes sure the early turn has taken read number 1 before the second begins; otherwise the
    // two could swap roles.
    ASSERT_TRUE(waitUntil([&] { return firstRead.arrivals() > 0; }));
    finish(model.refresh());
    ASSERT_EQ(model.meetings().recentMeetings().size(), 1u);
    EXPECT_EQ(model.meetings().recentMeetings()[0].title, "New title");
    firstRead.open();
    // The early turn still has to finish; its old list is dropped without holding up the future.
    finish(early);
    EXPECT_EQ(model.meetings().recentMeetings()[0].title, "New title");
}

TEST(DashboardRefresh, MicrophonePauseAndPendingStopFollowTheEffectiveState) {
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        AppState state;
        bool providerPaused;
        bool paused;
        bool stillStopping;
    };
    Job processing = recordingJob();
    processing.status = "processing";
    processing.stage = "packaging";
    // The provider says paused in all four cases, so the results differ only by state. Either
    // source is enough to count as recording: a recording job under an idle state, or a recording
    // state with no job. In the other two the pause is hidden and the pending stop ends.
    const Case cases[] = {
        {"recording job, idle state", {recordingJob()}, AppState::idle, true, true, true},
        {"no activity, recording state", {}, AppState::recording, true, true, true},
        {"processing", {processing}, AppState::processing, true, false, false},
        {"idle", {}, AppState::idle, true, false, false},
    };
    for (const Case& c : cases) {
        test::DashboardRig rig;
        rig.jobs->save(c.jobs);
        rig.appState = c.state;
        rig.microphonePaused = c.providerPaused;
        test::RigViewModel model(rig);
        // Sets the pending stop before the refresh, so that the refresh has something to keep or
        // clear.
        model.forceStopRecording();
        finish(model.refresh());
        EXPECT_EQ(model.activity().isMicrophonePaused(), c.paused) << c.name;
        EXPECT_EQ(model.activity().isStoppingRecording(), c.stillStopping) << c.name;
    }
}

// Builds settings that name secrets by keychain reference and stores the secrets themselves in the
// rig's keychain, so rig and settings belong together. The second provider gets no key, which lets
// a test see that it has no entry among the loaded keys.
AppSettings storedSettings(test::DashboardRig& rig, bool calendarSelected) {
    AppSettings settings = AppSettings::defaultSettings();
    settings.summary.enabled = true;
    SummaryProviderConfiguration openAI;
    openAI.id = "first";
    setOpenAIAPIKeyKeychainRef(openAI, "ref-openai");
    SummaryProviderConfiguration second;
    second.id = "second";
    second.provider = SummaryProvider::localOllama;
    settings.summary.providers = {openAI, second};
    rig.keychain->save("ref-openai", "sk-1");

    CalDAVAutomationSettings calDAV;
    calDAV.enabled = true;
    // A name of blanks stands for no calendar chosen, although the address, user and password are
    // all there.
    calDAV.name = calendarSelected ? "work" : "  ";
    calDAV.config.url = "https://dav.test/";
    calDAV.config.username = "ann";
    calDAV.passwordKeychainRef = "ref-caldav";
    rig.keychain->save("ref-caldav", "secret");
    setCalDAVSettings(settings.automation, calDAV);

    // Starts from the current API settings and changes two fields, so the rest keeps its values.
    LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
    api.port = 50000;
    api.apiKeyKeychainRef = "ref-api";
    rig.keychain->save("ref-api", "api-key");
    setLocalHTTPAPISettings(settings.automation, api);
    settings.application.locale = "ru";
    settings.recording.microphoneVoiceProcessingEnabled = false;
    return settings;
}

TEST(DashboardRefresh, LoadsTheWorkingCopyOnceAndKeepsEditsAfterwards) {
    for (const bool calendarSelected : {true, false}) {
        test::DashboardRig rig;
        rig.settings->save(storedSettings(rig, calendarSelected));
        test::RigViewModel model(rig);
        QSignalSpy copyChanged(&model.settings(), &SettingsPageModel::changed);
        // The section also announces the speech models it shows: those are not the working copy.
        QSignalSpy modelsShown(&model.transcriptionModels(), &DashboardTranscriptionModelsSection::changed);
        finish(model.refresh());

        const SettingsWorkingCopy& copy = model.settings().settingsCopy();
        EXPECT_TRUE(copy.summaryEnabled);
        ASSERT_EQ(copy.summaryProviderEntries.size(), 2u);
        EXPECT_EQ(model.settings().summaryProviderList().selectedID, "first");
        EXPECT_EQ(copy.summaryProviderAPIKeys, (std::map<std::string, std::string>{{"first", "sk-1"}}));
        EXPECT_EQ(copy.localApiKey, "api-key");
        EXPECT_EQ(copy.localHTTPAPIPort, 50000);
        EXPECT_EQ(copy.caldavPassword, SettingsWorkingCopy::storedPasswordMask)
            << "never the password itself";
        EXPECT_EQ(copy.languageSelection, "ru");
        EXPECT_FALSE(copy.microphoneVoiceProcessingEnabled);
        // Stored access counts as verified on loading only when a calendar is chosen as well.
        EXPECT_EQ(model.settings().calendarCheck().verifiedSignature.has_value(), calendarSelected);
        if (calendarSelected) {
            // Address, user and a fixed marker joined by line breaks; the marker stands in the
            // password's place, so the signature does not carry the secret.
            EXPECT_EQ(*model.settings().calendarCheck().verifiedSignature,
                      "https://dav.test/\nann\nstored-password");
        }
        EXPECT_EQ(model.settings().savedSettingsSignature(), model.settings().currentSettingsSignature())
            << "loaded counts as saved";
        EXPECT_EQ(copyChanged.count() - modelsShown.count(), 1);

        SettingsWorkingCopy edited = copy;
        edited.summarySpeakerContext = "Ann leads";
        model.settings().setSettingsCopy(edited);
        // The working copy is no longer waiting to be loaded, so this turn must leave the edit in
        // place.
        finish(model.refresh());
        EXPECT_EQ(model.settings().settingsCopy().summarySpeakerContext, "Ann leads");
        // The first turn makes both loads. The second follows within the minute and finds the copy
        // loaded, so the count stays at 2.
        EXPECT_EQ(rig.settings->loads.load(), 2) << "the working copy once, today's schedule once a minute";
        EXPECT_NE(model.settings().savedSettingsSignature(), model.settings().currentSettingsSignature());
    }
}

TEST(DashboardRefresh, AnEmptyProviderListLoadsTheDefaultEntry) {
    test::DashboardRig rig;
    AppSettings settings = AppSettings::defaultSettings();
    // Without a fallback the page would have no entry to select; the refresh supplies one and
    // makes it the selected one.
    settings.summary.providers.clear();
    rig.settings->save(settings);
    test::RigViewModel model(rig);
    finish(model.refresh());
    ASSERT_EQ(model.settings().settingsCopy().summaryProviderEntries.size(), 1u);
    EXPECT_EQ(model.settings().settingsCopy().summaryProviderEntries.front().provider,
              SummaryProvider::openAICompatible);
    EXPECT_EQ(model.settings().summaryProviderList().selectedID,
              model.settings().settingsCopy().summaryProviderEntries.front().id);
}

TEST(DashboardRefresh, OverlappingRefreshesApplyTheWorkingCopyOnce) {
    test::DashboardRig rig;
    rig.settings->gate.close();
    test::RigViewModel model(rig);
    QSignalSpy copyChanged(&model.settings(), &SettingsPageModel::changed);
    QSignalSpy modelsShown(&model.transcriptionModels(), &DashboardTranscriptionModelsSection::changed);
    auto first = model.refresh();
    auto second = model.refresh();
    // The first turn has not landed when the second starts, so the second still sees unloaded
    // settings: 2 reads from the first and 1 from the second make 3.
    ASSERT_TRUE(waitUntil([&] { return rig.settings->gate.arrivals() == 3; }))
        << "both load the settings, the first also for today's schedule";
    rig.settings->gate.open();
    finish(first);
    finish(second);
    // Whichever turn lands second finds the copy already loaded and must not replace it, since
    // that would drop edits made in between.
    EXPECT_EQ(copyChanged.count() - modelsShown.count(), 1);
}

TEST(DashboardRefresh, LoopsRefreshAfterEachCompletionAndNothingLandsAfterStop) {
    test::DashboardRig rig;
    rig.updateServer->enqueue(200, R"({"version":"1.0.0","downloadURL":"https://corvane.test/1.0.0"})");
    auto dependencies = rig.dependencies();
    std::atomic<int> levelReads = 0;
    dependencies.audioLevelsProvider = [&] {
        ++levelReads;
        AudioLevelSnapshot levels;
        levels.system = 0.5;
        return levels;
    };
    test::RigViewModel model(rig, std::move(dependencies));

    // Closed before the start, so the very first turn is held and any turn started beside it would
    // show as a second arrival.
    rig.meetingsGate.close();
    model.startRefreshing();
    // A repeated start must not set up a second loop; the single arrival and the single update
    // request below would both give it away.
    model.startRefreshing();
    ASSERT_TRUE(waitUntil([&] { return rig.meetingsGate.arrivals() == 1; }))
        << "the first refresh starts at once";
    test::settle(150);  // five intervals
    EXPECT_EQ(rig.meetingsGate.arrivals(), 1) << "the next refresh waits for this one to end";
    // The levels run on a loop of their own, so they arrive even while the refresh is held.
    EXPECT_TRUE(waitUntil([&] { return model.audioLevelStore().levels().system == 0.5; }));

    rig.meetingsGate.open();
    ASSERT_TRUE(waitUntil([&] { return rig.meetingsGate.arrivals() >= 3; })) << "then one every interval";
    EXPECT_EQ(rig.updateServer->requests().size(), 1u) << "one silent update check";

    // Stop while a refresh is held half-way.
    rig.meetingsGate.close();
    const int held = rig.meetingsGate.arrivals();
    ASSERT_TRUE(waitUntil([&] { return rig.meetingsGate.arrivals() == held + 1; }));
    QSignalSpy activity(&model.activity(), &DashboardActivitySection::changed);
    QSignalSpy levels(&model.audioLevelStore(), &AudioLevelStore::levelsChanged);
    model.stopRefreshing();
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_EQ(model.audioLevelStore().levels().system, 0) << "the meters are reset";
    // Counted after the stop, so the signal of the reset itself is included and only later ones
    // would raise the number.
    const int levelsAtStop = levels.count();
    rig.meetingsGate.open();
    const int readsAtStop = levelReads;
    test::settle(200);
    EXPECT_EQ(activity.count(), 0) << "the held refresh does not land";
    EXPECT_EQ(rig.meetingsGate.arrivals(), held + 1) << "no refresh after stop";
    // One read may have been under way when the loop stopped; its result must not reach the store,
    // as the next check shows.
    EXPECT_LE(levelReads - readsAtStop, 1);
    EXPECT_EQ(levels.count(), levelsAtStop) << "no level lands after the reset";

    // Again: the loops run, with no second automatic update check.
    model.startRefreshing();
    // held + 1 was the turn cut off by the stop, so held + 3 means that two new turns have begun.
    ASSERT_TRUE(waitUntil([&] { return rig.meetingsGate.arrivals() >= held + 3; }));
    model.stopRefreshing();
    EXPECT_EQ(rig.updateServer->requests().size(), 1u);
}

// A change of the state shown (a start from the tray, a stop) reaches the open dashboard at
// once, not at the loop's next turn; a change met while a turn is under way is read by one more
// turn right after it, never by two turns at once.
TEST(DashboardRefresh, AChangeOfTheShownStateIsReadAtOnce) {
    test::DashboardRig rig;
    auto dependencies = rig.dependencies();
    // An hour between turns rules out the loop as the cause: after the first turn, a refresh seen
    // here comes from followAppStateChange.
    dependencies.refreshInterval = std::chrono::hours(1);
    test::RigViewModel model(rig, std::move(dependencies));
    model.followAppStateChange();
    EXPECT_EQ(rig.meetingLoads, 0) << "nothing while the dashboard does not refresh";

    model.startRefreshing();
    // Lets the opening turn finish first, so that the next change starts a turn of its own.
    ASSERT_TRUE(waitUntil([&] { return model.activity().lastRefreshAt().has_value(); }));
    rig.appState = AppState::recording;
    model.followAppStateChange();
    EXPECT_TRUE(waitUntil([&] { return model.effectiveAppState() == AppState::recording; }, 1000));

    // Held half-way through a turn: the next one waits for it, then follows at once.
    rig.meetingsGate.close();
    const int before = rig.meetingsGate.arrivals();
    rig.appState = AppState::processing;
    model.followAppStateChange();
    ASSERT_TRUE(waitUntil([&] { return rig.meetingsGate.arrivals() == before + 1; }));
    // The held turn may already have read the earlier state, so idle is sure to show only if
    // another turn follows.
    rig.appState = AppState::idle;
    model.followAppStateChange();
    model.followAppStateChange();
    test::settle(100);
    EXPECT_EQ(rig.meetingsGate.arrivals(), before + 1) << "no turn beside the one under way";
    rig.meetingsGate.open();
    EXPECT_TRUE(waitUntil([&] { return model.effectiveAppState() == AppState::idle; }, 1000));
    test::settle(100);
    // The held turn makes before + 1. The two changes reported during it share a single turn
    // afterwards, which gives before + 2 and not before + 3.
    EXPECT_EQ(rig.meetingsGate.arrivals(), before + 2) << "one more turn, not one for each change";
    model.stopRefreshing();
}

}  // namespace
}  // namespace corvane
