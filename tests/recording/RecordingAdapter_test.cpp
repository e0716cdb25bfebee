/*
 * Drives a recording adapter through start, stop, cancel and its live controls, with fakes
 * standing in for the recorder, storage, clock and sleeper. Results are read from the returned
 * session, the stored job, the ordered event list, the reported states and the log lines, which
 * the adapter must keep in agreement. The fake recorder comes into being inside start, so faults
 * that must strike during start are armed through prepareRecorder, and later ones through
 * recorder() once start has returned. Time moves when a test advances the clock or releases a
 * sleeper, except in the test for tracks without audio, which sleeps for real. Tests with a second
 * thread hold the adapter in mid-call with a latch and a promise.
 */
#include "recording/RecordingAdapter.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <latch>

#include "core/common/AtomicFile.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/notifications/NotificationService.hpp"
#include "recording/RecordingAdapterFixture.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::EventLog;
using test::FakeRecorder;
using test::InjectedFailure;

// The watchdog's sleep. The warning tests need it to tell ordinary polling from a wait for the
// pre-end warning in the sleeper's list of requests.
constexpr auto kPoll = test::RecordingAdapterFixture::kPoll;
const std::string kJob = "job2345678";

class RecordingAdapterTest : public test::RecordingAdapterFixture {
  public:
    // Throws if the store holds no such job, so a missing record ends the test instead of being
    // compared field by field. Tests that expect no record ask jobs->get directly.
    Job job(const std::string& id = kJob) { return jobs->get(id).value(); }
};

// --- Starting ---

TEST_F(RecordingAdapterTest, StartMakesTheFolderRecorderAndJobInOrder) {
    const auto session = adapter->start(kJob);

    // The state is reported twice: first before the folder exists, then once the job is stored. A
    // start that fails in between therefore leaves one report behind, which the failure test below
    // counts on.
    EXPECT_EQ(events->events(),
              (std::vector<std::string>{"state", "storage:create", "recorder:make", "recorder:start",
                                        "job:recording", "state", "notify:Recording started"}));
    EXPECT_EQ(reportedStates(), (std::vector{AppState::recording, AppState::recording}));
    EXPECT_EQ(session.jobId, kJob);
    EXPECT_EQ(session.pid, ::getpid());
    EXPECT_EQ(session.source, "manual");
    EXPECT_EQ(session.title, "Manual recording");
    EXPECT_EQ(session.startedAt, now());
    EXPECT_FALSE(session.microphonePaused);
    // The first 16 characters of the folder name are left out of the comparison. What follows must
    // be the job id between an underscore and the "_inprogress" ending, the same ending the
    // failure test searches for.
    EXPECT_EQ(session.paths.folderURL.filename().string().substr(16), "_" + kJob + "_inprogress");
    EXPECT_EQ(readFileIfExists(session.paths.folderURL / ".corvane-title"), "Manual recording");
    EXPECT_FALSE(fs::exists(session.paths.folderURL / ".corvane-autopilot.json"));
    EXPECT_EQ(adapter->currentSession(), session);

    const Job written = job();
    EXPECT_EQ(written.meetingId, kJob);
    EXPECT_EQ(written.status, "recording");
    EXPECT_EQ(written.stage, "recording");
    EXPECT_EQ(written.progressPercent, 0);
    // Exact equality works because the fake clock stands still between the start and this check.
    EXPECT_EQ(written.createdAt, session.startedAt);
    EXPECT_EQ(written.updatedAt, session.startedAt);
    EXPECT_FALSE(written.completedAt);
    EXPECT_TRUE(written.warnings.empty());

    EXPECT_EQ(log->containing("Started embedded recorder").at(0),
              "INFO [Recording] Started embedded recorder in Corvane pid=" + std::to_string(::getpid()) +
                  " for job " + kJob + " (recorderReady=0ms, startup=0ms)");
    // Right after the start the log finds no audio on disk, hence zero sizes and unknown
    // durations, while levels and device names already come from the running recorder.
    EXPECT_EQ(log->containing("Recording started for job").at(0),
              "INFO [Recording] Recording started for job " + kJob +
                  ": elapsed=0.0s, microphonePaused=false, microphoneDegraded=false, "
                  "system{sizeKB=0, duration=unknown, frames=0}, mic{sizeKB=0, duration=unknown, frames=0}, "
                  "levels{system=0.500, mic=0.500}, inputDevice=Mic [mic.source], outputDevice=Speakers "
                  "[speakers]");
}

TEST_F(RecordingAdapterTest, TitleMarkerHoldsTheTrimmedTitleWhileTheSessionKeepsItWhole) {
    // An empty marker means that no title file may exist, which differs from a file with nothing
    // in it. The last case trims a tab, a space and a line ending around multi-byte characters,
    // whose bytes must come through whole.
    const struct {
        std::string title;
        std::optional<std::string> marker;
    } cases[] = {
        {"  Weekly sync\n", "Weekly sync"},
        {"   ", std::nullopt},
        {"\tПланёрка 🚀 \r\n", "Планёрка 🚀"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto id = kJob + std::to_string(n++);
        const auto session = adapter->start(id, {.title = c.title});
        EXPECT_EQ(session.title, c.title);
        EXPECT_EQ(readFileIfExists(session.paths.folderURL / ".corvane-title"), c.marker) << c.title;
        // One recording may be active at a time, so every round ends with a cancel before the next
        // start. The marker has to be read first, because the cancel removes a folder that holds
        // nothing but markers.
        adapter->cancel(id);
    }
}

TEST_F(RecordingAdapterTest, AutopilotMetadataIsCompactInFieldOrderWithReferenceDateSeconds) {
    // Dates in the metadata count seconds from this instant, not from the Unix epoch. An event 60
    // s after it is written as 60, and the Unix epoch itself as -978307200.
    const auto referenceDate = std::chrono::system_clock::from_time_t(978'307'200);
    CalendarParticipant ann;
    ann.name = "Ann";
    ann.email = "ann@example.com";
    ann.rsvp = true;
    CalendarEvent event;
    event.uid = "evt-1";
    event.originalUID = "evt";
    event.calendarName = "Work";
    event.title = "Sync";
    event.startAt = referenceDate + 60s;
    // The half second shows that fractions are kept: 3660 s plus 500 ms is written as 3660.5,
    // while the whole start time is written as 60 without a decimal point.
    event.endAt = referenceDate + 3660s + 500ms;
    event.timeZone = "Europe/Berlin";
    // The second attendee has no field set and must come out as an empty object, not be dropped or
    // filled with nulls.
    event.attendees = {ann, CalendarParticipant{}};
    event.meetingURLs = {"https://meet.example.com/x"};
    event.participantCount = 2;
    event.hasMeetingURL = true;
    auto session = adapter->start(kJob, {.source = "calendar",
                                         .title = "Sync",
                                         .systemSpeakersOverride = 3,
                                         .calendarEventUID = "evt-1",
                                         .calendarEvent = event});
    // The whole text is compared, so key order, the lack of spaces and the escaped slashes all
    // count. Organizer and recurrence id are unset here and leave no key behind. The source given
    // to start does not appear in the file either.
    EXPECT_EQ(
        readFileIfExists(session.paths.folderURL / ".corvane-autopilot.json"),
        R"({"calendarEventUID":"evt-1","systemSpeakersOverride":3,"calendarEvent":{"uid":"evt-1",)"
        R"("originalUID":"evt","calendarName":"Work","title":"Sync","startAt":60,"endAt":3660.5,)"
        R"("timeZone":"Europe\/Berlin","attendees":[{"name":"Ann","email":"ann@example.com","rsvp":true},{}],)"
        R"("meetingURLs":["https:\/\/meet.example.com\/x"],"participantCount":2,"hasMeetingURL":true}})");
    EXPECT_EQ(session.systemSpeakersOverride, 3);
    EXPECT_EQ(session.calendarEventUID, "evt-1");
    adapter->cancel(kJob);

    // One value is enough for the file to be written, and the missing event and its uid leave no
    // trace in it. The first test shows the other side: with none of these values there is no
    // file.
    session = adapter->start("only-override", {.systemSpeakersOverride = 3});
    EXPECT_EQ(readFileIfExists(session.paths.folderURL / ".corvane-autopilot.json"),
              R"({"systemSpeakersOverride":3})");
    adapter->cancel("only-override");

    event.startAt = std::chrono::system_clock::from_time_t(0);
    CalendarParticipant boss;
    boss.email = "boss@example.com";
    event.organizer = boss;
    // Set to the reference date, the recurrence id is written as 0. This tells a value that is
    // present but zero from one that is absent, which must leave no key.
    event.recurrenceID = referenceDate;
    session = adapter->start("epoch", {.calendarEvent = event});
    const auto text = readFileIfExists(session.paths.folderURL / ".corvane-autopilot.json").value();
    EXPECT_NE(text.find(R"("startAt":-978307200,)"), std::string::npos) << text;
    // The organizer belongs between the time zone and the attendees, and the recurrence id checked
    // next comes last of all. Setting these optional fields must not shift the others.
    EXPECT_NE(
        text.find(R"("timeZone":"Europe\/Berlin","organizer":{"email":"boss@example.com"},"attendees")"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("hasMeetingURL":true,"recurrenceID":0})"), std::string::npos) << text;
}

TEST_F(RecordingAdapterTest, FailedStartLeavesNothingRunningAndAllowsANewStart) {
    // Each case breaks the start one step further on. A null error means that the message is not
    // compared, as it comes from the failed file operation. The flag recorderStarted says whether
    // the recorder was already running when the fault struck, in which case the start has to stop
    // it again.
    const struct {
        const char* name;
        std::function<void(RecordingAdapterTest&)> arrange;
        const char* error;
        bool recorderStarted;
    } cases[] = {
        {"meeting folder", [](auto& t) { t.storage->failCreate = true; }, "disk full", false},
        {"recorder factory",
         [](auto& t) { t.factoryFailure = std::make_exception_ptr(InjectedFailure("no tool")); }, "no tool",
         false},
        {"recorder start",
         [](auto& t) {
             t.prepareRecorder = [](FakeRecorder& r) {
                 r.fail("start", std::make_exception_ptr(InjectedFailure("Microphone access denied.")));
             };
         },
         "Microphone access denied.", false},
        {"pause at start",
         [](auto& t) {
             t.prepareRecorder = [](FakeRecorder& r) {
                 r.fail("pause", std::make_exception_ptr(InjectedFailure("busy")));
             };
         },
         "busy", true},
        {"title marker",
         [](auto& t) {
             t.prepareRecorder = [](FakeRecorder& r) {
                 r.onStart = [](const MeetingPaths& paths) {
                     // A directory with something inside it now sits where the title file belongs,
                     // so writing the marker must fail. It is planted from within the recorder's
                     // start, since the folder path is not known before, and so the fault strikes
                     // with the recorder running.
                     fs::create_directories(paths.folderURL / ".corvane-title" / "x");
                 };
             };
         },
         nullptr, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new adapter per case keeps one failure from influencing the next. The events and
        // states live in the fixture and outlive it, so they are cleared separately below.
        makeAdapter();
        c.arrange(*this);
        events->clear();
        {
            std::lock_guard lock(statesMutex);
            states.clear();
        }
        const auto id = "failed" + std::to_string(n++);
        try {
            // Starting with the microphone paused makes the adapter call the recorder's pause,
            // without which the "pause at start" case would never meet its fault.
            adapter->start(id, {.microphonePausedAtStart = true});
            ADD_FAILURE() << "start succeeded";
        } catch (const std::exception& e) {
            if (c.error) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
        // The single report is the one made before the folder is created. A failed start tells its
        // caller by the exception and reports no error state, unlike a failed stop.
        EXPECT_EQ(reportedStates(), std::vector{AppState::recording});
        EXPECT_FALSE(adapter->currentSession());
        EXPECT_FALSE(jobs->get(id));
        // Nothing for the next launch to take for an interrupted recording.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(id + "_inprogress"), std::string::npos)
                << entry.path();
        // The counter has already moved on, so n - 1 is this case's number. The log is shared by
        // all cases, but the "-again" start, which does log under the same prefix, comes later in
        // the round.
        EXPECT_TRUE(log->containing("failed" + std::to_string(n - 1)).empty())
            << "a failed start logs nothing";
        if (c.recorderStarted) {
            EXPECT_EQ(recorder().count("stop"), 1)
                << "a started recorder is stopped before the error is reported";
        }
        EXPECT_THROW(adapter->stop(), NoActiveRecordingError);

        // The faults belong to the fixture and would hit the next start as well. With them gone
        // the same adapter, not a fresh one, must accept a new recording, which proves that the
        // failed start gave up its claim.
        storage->failCreate = false;
        factoryFailure = nullptr;
        prepareRecorder = nullptr;
        EXPECT_NO_THROW(adapter->start(id + "-again"));
        adapter->cancel(id + "-again");
    }
}

TEST_F(RecordingAdapterTest, WhileAStartRunsAnotherStartStopAndCancelAreRefused) {
    std::latch entered(1);
    std::promise<void> proceed;
    // A shared future can be copied, which the callback needs because std::function requires a
    // copyable target. A plain std::future can only be moved.
    auto proceedFuture = proceed.get_future().share();
    prepareRecorder = [&](FakeRecorder& r) {
        r.onStart = [&, proceedFuture](const MeetingPaths&) {
            entered.count_down();
            proceedFuture.wait();
        };
    };
    auto first = std::async(std::launch::async,
                            [&] { return adapter->start(kJob, {.microphonePausedAtStart = true}); });
    // Returns once the first start is inside the recorder's start. Without this wait the calls
    // below could run before the first start has claimed the adapter, and one of them could win.
    entered.wait();

    EXPECT_THROW(adapter->start("second"), RecordingAlreadyActiveError);
    EXPECT_THROW(adapter->stop(), NoActiveRecordingError);
    EXPECT_THROW(adapter->cancel(kJob), NoActiveRecordingError);
    // A start in progress has no session yet, so stop and cancel find nothing to act on, while a
    // second start is refused because the place is already taken.
    EXPECT_FALSE(adapter->currentSession());
    EXPECT_EQ(reportedStates().size(), 1U) << "the refused start reports nothing";

    // This line has to be reached on every path: the future from std::async waits for its task
    // when destroyed, so leaving earlier would hang the test. That is why the checks above are
    // EXPECTs and not ASSERTs.
    proceed.set_value();
    const auto session = first.get();
    EXPECT_TRUE(session.microphonePaused);
    EXPECT_EQ(adapter->currentSession(), session);
    const auto order = events->events();
    // The microphone must be paused before the job is announced as recording. If the pause never
    // happened, the first search gives the end of the list, which is less than nothing, and the
    // check fails.
    EXPECT_LT(std::find(order.begin(), order.end(), "recorder:pause"),
              std::find(order.begin(), order.end(), "job:recording"));
    EXPECT_EQ(reportedStates().size(), 2U);
}

// --- Stopping ---

TEST_F(RecordingAdapterTest, StopOfAGoodRecordingRecordsTheJobAndReportsNoState) {
    adapter->start(kJob);
    events->clear();
    clock->advance(600s);

    const auto session = adapter->stop();

    EXPECT_TRUE(session.recordingWarnings.empty());
    const Job written = job();
    EXPECT_EQ(written.status, "recorded");
    EXPECT_EQ(written.stage, "recorded");
    EXPECT_EQ(written.progressPercent, 20);
    EXPECT_EQ(written.updatedAt, now());
    EXPECT_FALSE(written.completedAt);
    EXPECT_FALSE(written.error);
    EXPECT_EQ(events->events(),
              (std::vector<std::string>{"recorder:stop", "job:recorded", "notify:Recording stopped"}));
    // Both reports stem from the start. A good stop adds none, in contrast to a failed stop, which
    // reports an error, and a cancel, which reports idle.
    EXPECT_EQ(reportedStates().size(), 2U);
    EXPECT_EQ(log->containing("Stopping recorder for job " + kJob + ": elapsed=600.0s").size(), 1U);
    EXPECT_EQ(log->containing("INFO [Recording] Stopped embedded recorder for job " + kJob).size(), 1U);
    // The test sets no tracks, so the 5.0 s of audio are what the fake recorder leaves by default.
    // That is far less than the 600 s on the clock, yet the stop gives no warning: here a track is
    // not measured against the elapsed time.
    EXPECT_EQ(log->containing("Recorder stopped for job " + kJob +
                              ": elapsed=600.0s, microphonePaused=false, "
                              "microphoneDegraded=false, system{sizeKB=156, duration=5.0s, frames=0}")
                  .size(),
              1U);

    EXPECT_FALSE(adapter->currentSession());
    EXPECT_THROW(adapter->stop(), NoActiveRecordingError);
    // The refused second stop must not write the job again.
    EXPECT_EQ(events->matching("job:").size(), 1U);
}

TEST_F(RecordingAdapterTest, StopAddsQualityWriteAndGapWarningsToSessionAndStoredJob) {
    adapter->start(kJob);
    Job stored = job();
    // Warning A is already on the stored job and is reported again by the recorder. The merged
    // list must hold it once, followed by B, the gap and then the quality finding, in that order.
    stored.warnings = {"system_audio_degraded: A"};
    jobs->upsert(stored);
    recorder().setWriteWarnings({"system_audio_degraded: A", "system_audio_degraded: B"});
    const std::string gap = "recording_gap: no audio for 12.0s from 4.0s into the recording";
    recorder().setGapWarnings({gap});
    // 130 s of silence beside 130 s of tone makes the system track equal in length but empty of
    // sound, so the finding is about quietness (0.0% active, longest quiet 130 s) and not about a
    // short track.
    recorder().onStop = [](const MeetingPaths& paths) {
        test::writeSilence(paths.systemWavURL, 130);
        test::writeTone(paths.micWavURL, 130);
    };

    const auto session = adapter->stop();

    const std::string quality =
        "system_audio_degraded: system audio looks suspiciously quiet or intermittent (active=0.0%, "
        "peak=0.000, "
        "longest_quiet=130.0s, duration=130.0s). Check the source audio before trusting the transcript.";
    EXPECT_EQ(
        session.recordingWarnings,
        (std::vector<std::string>{"system_audio_degraded: A", "system_audio_degraded: B", gap, quality}));
    EXPECT_EQ(job().status, "recorded");
    EXPECT_EQ(job().warnings, session.recordingWarnings);
    EXPECT_EQ(
        log->containing("WARN [Recording] Recording quality warning for job " + kJob + ": " + quality).size(),
        1U);
}

TEST_F(RecordingAdapterTest, StopFlagsASystemTrackThatDiedLongBeforeTheMicrophone) {
    // The system capture may die silently, or end by itself so that the recorder's stop reports it.
    for (const bool endedByItself : {false, true}) {
        SCOPED_TRACE(endedByItself ? "capture had ended" : "plain stop");
        const std::string id = endedByItself ? "ended12345" : "plain12345";
        adapter->start(id);
        // The system track covers 60 s of the microphone's 300 s. A short system track earns a
        // warning and the job still counts as recorded, whereas a microphone much shorter than the
        // system audio makes the stop fail, as a later test shows.
        recorder().onStop = [](const MeetingPaths& paths) {
            test::writeTone(paths.systemWavURL, 60);
            test::writeTone(paths.micWavURL, 300);
        };
        // The fake writes its tracks even when its stop throws. The adapter takes this error type
        // to mean that the capture is over and goes on to check the files, so both rounds must end
        // alike.
        if (endedByItself)
            recorder().fail("stop", std::make_exception_ptr(RecorderAlreadyStoppedError("stream ended")));
        const auto session = adapter->stop();
        ASSERT_EQ(session.recordingWarnings.size(), 1U);
        EXPECT_TRUE(
            session.recordingWarnings[0].starts_with("system_audio_degraded: system audio recording is much "
                                                     "shorter than the microphone (system 60s, mic 300s)"));
        EXPECT_EQ(job(id).status, "recorded");
        EXPECT_EQ(job(id).warnings, session.recordingWarnings);
        EXPECT_EQ(log->containing("WARN [Recording] Recording quality warning for job " + id + ": " +
                                  session.recordingWarnings[0])
                      .size(),
                  1U);
    }
}

TEST_F(RecordingAdapterTest, StopWithoutAStoredJobWritesANewRecord) {
    const auto session = adapter->start(kJob, {.source = "window_observer"});
    // With the stored job gone the stop has to build a record from the session alone, which is
    // where source and creation time come from. The 90 s then set the update time apart from the
    // creation time.
    jobs->remove(kJob);
    clock->advance(90s);
    adapter->stop();
    const Job written = job();
    EXPECT_EQ(written.meetingId, kJob);
    EXPECT_EQ(written.source, "window_observer");
    EXPECT_EQ(written.createdAt, session.startedAt);
    EXPECT_EQ(written.updatedAt, now());
    EXPECT_EQ(written.retryCount, 0);
    EXPECT_EQ(written.status, "recorded");
}

TEST_F(RecordingAdapterTest, FailedStopRecordsTheJobAsFailedWithTheErrorCode) {
    // Puts a sound 150 s system track in front of whatever the case does to the microphone, so the
    // outcome hangs on the microphone file or on the error from the recorder's stop.
    const auto write = [](std::function<void(const MeetingPaths&)> mic) {
        return [mic](const MeetingPaths& paths) {
            test::writeTone(paths.systemWavURL, 150);
            mic(paths);
        };
    };
    const auto goodMic = [](const MeetingPaths& p) { test::writeTone(p.micWavURL, 150); };
    // A null message means that the text is not compared. An empty file and a header without
    // frames count as the same invalid output, but a file that is not there at all gets the
    // general code recording_failed. The error for a capture that had already ended does not
    // decide the result: the files do, so it appears once with good files and once with an empty
    // microphone.
    const struct {
        const char* name;
        std::function<void(const MeetingPaths&)> tracks;
        std::exception_ptr stopError;
        const char* code;  // nullptr: the stop succeeds
        std::function<std::string(const MeetingPaths&)> message;
    } cases[] = {
        {"empty microphone file", write([](const MeetingPaths& p) { std::ofstream(p.micWavURL).close(); }),
         nullptr, "recording_output_invalid",
         [](const MeetingPaths& p) {
             return "Recorder output is missing or empty at " + p.micWavURL.string() + ".";
         }},
        {"microphone header without frames",
         write([](const MeetingPaths& p) { test::writeTone(p.micWavURL, 0); }), nullptr,
         "recording_output_invalid",
         [](const MeetingPaths& p) {
             return "Recorder output is missing or empty at " + p.micWavURL.string() + ".";
         }},
        {"short microphone", write([](const MeetingPaths& p) { test::writeTone(p.micWavURL, 100); }), nullptr,
         "recording_output_invalid",
         [](const MeetingPaths&) {
             // 100 s against 150 s is two thirds of the system track, and that is already short
             // enough to fail the stop.
             return std::string(
                 "Microphone recording is much shorter than system audio (mic 100s, system 150s). "
                 "Check microphone capture before processing.");
         }},
        {"missing microphone file", write([](const MeetingPaths&) {}), nullptr, "recording_failed", nullptr},
        {"recorder stop fails", write(goodMic), std::make_exception_ptr(InjectedFailure("device gone")),
         "recording_failed", [](const MeetingPaths&) { return std::string("device gone"); }},
        {"capture had ended, files good", write(goodMic),
         std::make_exception_ptr(RecorderAlreadyStoppedError("stream ended")), nullptr, nullptr},
        {"capture had ended, microphone empty",
         write([](const MeetingPaths& p) { std::ofstream(p.micWavURL).close(); }),
         std::make_exception_ptr(RecorderAlreadyStoppedError("stream ended")), "recording_output_invalid",
         nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = "stop" + std::to_string(n++);
        const auto session = adapter->start(id);
        recorder().onStop = c.tracks;
        recorder().setWriteWarnings({"system_audio_degraded: write failed"});
        // A null exception pointer tests as false, so no fault is armed for the cases that fail by
        // their files alone.
        if (c.stopError) recorder().fail("stop", c.stopError);
        clock->advance(150s);
        // The list of states grows over all the cases, so the count is taken here and compared
        // with the count after the stop.
        const auto statesBefore = reportedStates().size();

        std::optional<std::string> thrown;
        try {
            adapter->stop();
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        const Job written = job(id);
        EXPECT_FALSE(adapter->currentSession());
        if (!c.code) {
            // The text is dereferenced only when the check fails, that is, when a message is there
            // to print.
            EXPECT_FALSE(thrown) << *thrown;
            EXPECT_EQ(written.status, "recorded");
            EXPECT_EQ(log->containing("WARN [Recording] Recorder for job " + id +
                                      " had already stopped before the stop request: stream ended")
                          .size(),
                      1U);
            continue;
        }
        ASSERT_TRUE(thrown);
        if (c.message) {
            EXPECT_EQ(*thrown, c.message(session.paths));
        }
        EXPECT_EQ(written.status, "failed");
        // The list is compared whole: a failed stop keeps the recorder's write warning and adds
        // nothing of its own, since the cause goes into the error field.
        EXPECT_EQ(written.warnings, std::vector<std::string>{"system_audio_degraded: write failed"})
            << "writes lost before the failure stay on the job";
        // Stage and progress stay where the recording had them, and the job is closed by its
        // status, error and completion time. The thrown text, the stored error and the log line
        // must all carry the same message.
        EXPECT_EQ(written.stage, "recording");
        EXPECT_EQ(written.progressPercent, 0);
        EXPECT_EQ(written.completedAt, now());
        ASSERT_TRUE(written.error);
        EXPECT_EQ(written.error->code, c.code);
        EXPECT_EQ(written.error->message, *thrown);
        EXPECT_EQ(written.error->stage, "recording");
        EXPECT_FALSE(written.error->retryable);
        EXPECT_EQ(log->containing("ERROR [Recording] Recording failed for job " + id + ": " + *thrown).size(),
                  1U);
        EXPECT_EQ(reportedStates().size(), statesBefore + 1);
        EXPECT_EQ(reportedStates().back(), AppState::error);
        EXPECT_TRUE(fs::exists(session.paths.folderURL)) << "the folder stays for inspection";
    }
}

TEST_F(RecordingAdapterTest, DegradedMicrophoneIsPaddedToTheElapsedTimeBeforeTheRecorderStops) {
    adapter->start(kJob);
    // The watchdog has to be up before the devices change, so that the next poll sees the headset
    // against the microphone it began with. The refused restart then marks the microphone as
    // degraded.
    ASSERT_TRUE(awaitWatchdog());
    recorder().fail("restartMic", std::make_exception_ptr(InjectedFailure("busy")));
    recorder().setDevices("Headset [hs]", "Speakers [speakers]");
    clock->advance(29min);
    ASSERT_TRUE(poll());
    ASSERT_TRUE(adapter->currentSession()->microphoneDegraded);
    recorder().onStop = [](const MeetingPaths& paths) {
        test::writeTone(paths.systemWavURL, 150);
        test::writeTone(paths.micWavURL, 10);  // too short, but a degraded microphone is not compared
    };
    clock->advance(15min + 340ms);
    events->clear();

    const auto session = adapter->stop();

    EXPECT_TRUE(session.microphoneDegraded);
    // The silence has to be appended while the recorder is still running, hence the padding before
    // the stop.
    EXPECT_EQ(events->matching("recorder:"), (std::vector<std::string>{"recorder:pad", "recorder:stop"}));
    // The two advances make 29 min + 15 min + 0.34 s = 2640.34 s, and the other 60 s pass in the
    // fixture's watchdog helpers. The padding takes the exact elapsed time, while the log rounds
    // it to 2700.3.
    EXPECT_DOUBLE_EQ(recorder().paddings().back(), 2700.34);
    EXPECT_EQ(
        log->containing("Padded microphone output with silence through 2700.3s before stopping degraded "
                        "recording job " +
                        kJob + ".")
            .size(),
        1U);
    EXPECT_EQ(job().status, "recorded");
    EXPECT_EQ(job().warnings,
              std::vector<std::string>{"microphone_degraded: microphone input device changed from "
                                       "Mic [mic.source] to Headset [hs], but restart failed: busy"});
}

TEST_F(RecordingAdapterTest, FailedPaddingIsLoggedAndTheStopGoesOn) {
    adapter->start(kJob);
    ASSERT_TRUE(awaitWatchdog());
    recorder().fail("restartMic", std::make_exception_ptr(InjectedFailure("busy")));
    recorder().setDevices("Headset [hs]", "Speakers [speakers]");
    ASSERT_TRUE(poll());
    // Armed after the poll, so the microphone is already degraded and the stop does try to pad.
    // Padding is an extra: its failure costs a log line, not the recording.
    recorder().fail("pad", std::make_exception_ptr(InjectedFailure("no file")));
    adapter->stop();
    EXPECT_EQ(log->containing("Unable to pad degraded microphone output with silence before stopping job " +
                              kJob + ": no file")
                  .size(),
              1U);
    EXPECT_EQ(job().status, "recorded");
}

TEST_F(RecordingAdapterTest, StopOfAnExpectedJobStopsOnlyThatJob) {
    using Outcome = RecordingAdapter::ExpectedJobStop::Outcome;

    // Given a job id, stop answers with an outcome where the plain stop throws, so a caller whose
    // recording is already over need not handle an exception.
    const auto nothing = adapter->stop(kJob);
    EXPECT_EQ(nothing.outcome, Outcome::nothingRecording);
    EXPECT_FALSE(nothing.session);
    EXPECT_FALSE(nothing.activeJobId);

    adapter->start("manual0001");
    const auto other = adapter->stop(kJob);
    EXPECT_EQ(other.outcome, Outcome::otherJobRecording);
    EXPECT_EQ(other.activeJobId, "manual0001");
    EXPECT_FALSE(other.session);
    EXPECT_EQ(recorder().count("stop"), 0) << "another job's recording is left running";
    EXPECT_EQ(adapter->currentSession()->jobId, "manual0001");
    adapter->stop();

    adapter->start(kJob, {.source = "calendar"});
    const auto stopped = adapter->stop(kJob);
    EXPECT_EQ(stopped.outcome, Outcome::stopped);
    ASSERT_TRUE(stopped.session);
    EXPECT_EQ(stopped.session->jobId, kJob);
    EXPECT_EQ(job().status, "recorded");
    EXPECT_FALSE(adapter->currentSession());
}

TEST_F(RecordingAdapterTest, SecondStopOrCancelWhileAStopIsClosingIsRefused) {
    adapter->start(kJob);
    std::latch inStop(1);
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future().share();
    // The tracks are written before the callback blocks, so the recording turns out valid once
    // released and there are files a cancel could wrongly delete.
    recorder().onStop = [&, proceedFuture](const MeetingPaths& paths) {
        test::writeTone(paths.systemWavURL, 5);
        test::writeTone(paths.micWavURL, 5);
        inStop.count_down();
        proceedFuture.wait();
    };
    auto first = std::async(std::launch::async, [&] { return adapter->stop(); });
    inStop.wait();
    // The session can still be read while the stop is closing, which is also why a new start is
    // refused until the stop is done.
    const auto tmp = adapter->currentSession()->paths.tmpURL;

    EXPECT_THROW(adapter->stop(), NoActiveRecordingError);
    EXPECT_THROW(adapter->cancel(kJob), NoActiveRecordingError);
    // For the job being closed the answer is that nothing is recording, because its stop is
    // already under way. For any other id it is still another job's recording.
    EXPECT_EQ(adapter->stop(kJob).outcome, RecordingAdapter::ExpectedJobStop::Outcome::nothingRecording);
    EXPECT_EQ(adapter->stop("other").outcome, RecordingAdapter::ExpectedJobStop::Outcome::otherJobRecording);
    EXPECT_THROW(adapter->setMicrophonePaused(true), NoActiveRecordingError);
    EXPECT_THROW(adapter->start("next"), RecordingAlreadyActiveError)
        << "still active until the stop clears it";
    EXPECT_TRUE(fs::exists(tmp / "mic.wav")) << "a cancel must not delete files under validation";

    proceed.set_value();
    EXPECT_EQ(first.get().jobId, kJob);
    EXPECT_EQ(recorder().count("stop"), 1);
    EXPECT_EQ(events->matching("job:recorded").size(), 1U);
    EXPECT_EQ(events->matching("job:cancelled").size(), 0U);
    EXPECT_NO_THROW(adapter->start("next"));
}

// --- Cancelling ---

TEST_F(RecordingAdapterTest, CancelDeletesTemporaryFilesAndRecordsACancelledJob) {
    const auto session = adapter->start(kJob, {.source = "calendar"});
    // Gives the stored job a warning and a retry count of 2. The cancel writes a fresh record
    // instead of editing this one, so the checks below expect no warnings and a count of 0.
    Job stored = job();
    stored.warnings = {"microphone_degraded: x"};
    stored.retryCount = 2;
    jobs->upsert(stored);
    test::writeTone(session.paths.micWavURL, 1);

    EXPECT_THROW(adapter->cancel("other"), NoActiveRecordingError);
    EXPECT_EQ(adapter->currentSession(), session);
    EXPECT_EQ(recorder().count("stop"), 0);

    // An error from the recorder's stop must not get in the way of a cancel, as the audio is
    // thrown away in any case. The cancel still deletes the files and records the job.
    recorder().fail("stop", std::make_exception_ptr(InjectedFailure("ignored")));
    clock->advance(42s);
    events->clear();
    const Job cancelled = adapter->cancel(kJob);

    EXPECT_EQ(cancelled, job());
    EXPECT_EQ(cancelled.status, "cancelled");
    EXPECT_EQ(cancelled.stage, "cancelled");
    EXPECT_EQ(cancelled.progressPercent, 100);
    EXPECT_EQ(cancelled.source, "calendar");
    EXPECT_EQ(cancelled.createdAt, session.startedAt);
    EXPECT_EQ(cancelled.updatedAt, now());
    EXPECT_EQ(cancelled.completedAt, now());
    EXPECT_EQ(cancelled.retryCount, 0);
    EXPECT_TRUE(cancelled.warnings.empty());
    EXPECT_FALSE(fs::exists(session.paths.tmpURL));
    EXPECT_FALSE(fs::exists(session.paths.folderURL)) << "nothing but its markers was left in it";
    EXPECT_EQ(reportedStates().back(), AppState::idle);
    EXPECT_TRUE(events->matching("notify:").empty());
    EXPECT_EQ(log->containing("INFO [Recording] Cancelled active recording for job " + kJob).size(), 1U);
    EXPECT_THROW(adapter->cancel(kJob), NoActiveRecordingError);

    // Audio the clean-up could not remove, or a file of the user's, keeps the folder.
    const auto second = adapter->start("second");
    // The cancel succeeds even though the temporary files stay behind. The folder around them must
    // then stay too.
    storage->failCleanup = true;
    EXPECT_EQ(adapter->cancel("second").status, "cancelled");
    EXPECT_TRUE(fs::exists(second.paths.tmpURL));
    storage->failCleanup = false;
    const auto third = adapter->start("third");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the cancel looks at the folder.
    std::ofstream(third.paths.folderURL / "notes.txt") << "agenda";
    adapter->cancel("third");
    EXPECT_TRUE(fs::exists(third.paths.folderURL / "notes.txt"));
}

// --- Live controls ---

TEST_F(RecordingAdapterTest, LiveControlsWithoutARecording) {
    EXPECT_THROW(adapter->setMicrophonePaused(true), NoActiveRecordingError);
    EXPECT_THROW(adapter->disableAutoStop(), NoActiveRecordingError);
    // Without a recording this setting is silently accepted, whereas pausing and disabling the
    // auto-stop change a session and so throw. Queries give neutral values, and none of these
    // calls may write to the log.
    EXPECT_NO_THROW(adapter->setMicrophoneVoiceProcessingEnabled(true));
    EXPECT_FALSE(adapter->isMicrophonePaused());
    EXPECT_FALSE(adapter->currentSession());
    const auto levels = adapter->audioLevels();
    EXPECT_EQ(levels.system, 0);
    EXPECT_EQ(levels.microphone, 0);
    EXPECT_EQ(levels.systemSource, "system audio");
    EXPECT_EQ(levels.microphoneSource, "unavailable");
    EXPECT_EQ(levels.microphoneEchoCancellation, EchoCancellationStatus::unknown);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(RecordingAdapterTest, PauseResumeAndVoiceProcessingGoToTheRecorder) {
    adapter->start(kJob);
    auto session = adapter->setMicrophonePaused(true);
    EXPECT_TRUE(session.microphonePaused);
    EXPECT_TRUE(adapter->isMicrophonePaused());
    EXPECT_EQ(adapter->currentSession(), session);
    session = adapter->setMicrophonePaused(false);
    EXPECT_FALSE(adapter->isMicrophonePaused());
    EXPECT_EQ(log->containing("Microphone recording").size(), 2U);
    EXPECT_EQ(
        log->containing("Microphone recording").at(0),
        "INFO [Recording] Microphone recording paused for job " + kJob + "; writing silence to mic.wav.");
    EXPECT_EQ(log->containing("Microphone recording").at(1),
              "INFO [Recording] Microphone recording resumed for job " + kJob + ".");

    // The recorder is asked first and the session changes only if it agrees. After a refusal the
    // microphone still counts as running and no third log line appears.
    recorder().fail("pause", std::make_exception_ptr(InjectedFailure("refused")));
    EXPECT_THROW(adapter->setMicrophonePaused(true), InjectedFailure);
    EXPECT_FALSE(adapter->isMicrophonePaused());
    EXPECT_EQ(log->containing("Microphone recording").size(), 2U);

    adapter->setMicrophoneVoiceProcessingEnabled(true);
    EXPECT_EQ(recorder().count("voiceOn"), 1);
    EXPECT_EQ(
        log->containing("Applied microphone").at(0),
        "INFO [Recording] Applied microphone voice processing setting to active recorder: enabled=true, "
        "inputDevice=Mic [mic.source]");
    recorder().setLevels(0.25, 0.75);
    EXPECT_EQ(adapter->audioLevels().microphone, 0.75);
}

// A track without its audio is told once it has lasted a moment, a blink never: the session's
// status reads the microphone degraded meanwhile, the handler hears of every change, and each loss
// of a device that stays (a stream the server stopped feeding) is one in-app entry in its own
// words. Its return, and the stop, end it, and the stop goes by the watchdog's marks alone.
TEST_F(RecordingAdapterTest, ATrackWithoutItsAudioIsToldOnceAndClearedWhenItIsBack) {
    const auto inApp = std::make_shared<InAppNotificationStore>();
    NotificationService::Hooks hooks;
    // Permission is answered as denied without asking the platform, leaving the in-app store as
    // the place where this test reads what was told.
    hooks.checkPermissionStatus = [] { return PermissionService::PermissionStatus::denied; };
    hooks.requestPermissionStatus = hooks.checkPermissionStatus;
    notifications = std::make_shared<NotificationService>(std::make_shared<test::InMemorySettingsStore>(),
                                                          inApp, nullptr, log, hooks);
    // The adapter was built with the earlier notification service, so it is made anew after the
    // swap.
    makeAdapter();
    // Atomic because the handler may be called from a thread of the adapter while the test reads
    // the count.
    std::atomic<int> changes = 0;
    adapter->setTracksWithoutAudioHandler([&] { ++changes; });
    adapter->start(kJob);
    // Losses are dated on the real steady clock, so the fake clock cannot age them. Setting the
    // start 2 s back makes a loss old enough to be told without a long sleep.
    const auto since = [](std::chrono::seconds ago) { return std::chrono::steady_clock::now() - ago; };
    const std::string during = "while the audio server sent the stream no audio";
    // Waits up to two seconds for exactly these tracks in exactly this order. An empty list waits
    // for the audio to be back.
    const auto lacks = [&](std::vector<CaptureTrack> tracks) {
        return test::waitUntil([&] { return adapter->tracksWithoutAudio() == tracks; }, 2s);
    };
    const auto bodies = [&] {
        std::vector<std::string> told;
        for (const auto& entry : inApp->notifications()) {
            if (entry.category == "recording_error") told.push_back(entry.body);
        }
        return told;
    };
    const std::string microphoneLost =
        "The microphone stopped sending audio: its track records silence until the audio is back.";
    const std::string systemLost =
        "The system audio stopped reaching the recording: its track records silence until the audio is back.";

    recorder().setTracksWithoutAudio({{CaptureTrack::microphone, since(0s), during, true}});
    std::this_thread::sleep_for(300ms);
    recorder().setTracksWithoutAudio({});
    // Leaves time for the adapter to look again, so the checks that nothing was told do not pass
    // merely by coming too early.
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(adapter->tracksWithoutAudio().empty()) << "a blink is not told";
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(bodies().empty());

    recorder().setTracksWithoutAudio({{CaptureTrack::microphone, since(2s), during, true}});
    ASSERT_TRUE(lacks({CaptureTrack::microphone}));
    EXPECT_TRUE(adapter->currentSession()->microphoneDegraded);
    EXPECT_TRUE(adapter->audioLevels().microphoneWithoutAudio);
    EXPECT_FALSE(adapter->audioLevels().systemWithoutAudio);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bodies(), std::vector{microphoneLost});
    recorder().setTracksWithoutAudio({{CaptureTrack::system, since(3s), during, true},
                                      {CaptureTrack::microphone, since(2s), during, true}});
    ASSERT_TRUE(lacks({CaptureTrack::system, CaptureTrack::microphone}));
    // The newest entry comes first, so the system's loss stands ahead of the earlier one. The
    // microphone's loss is still going on and must not be entered again.
    EXPECT_EQ(bodies(), (std::vector{systemLost, microphoneLost})) << "the microphone's loss told once";

    recorder().setTracksWithoutAudio({});
    ASSERT_TRUE(lacks({}));
    EXPECT_FALSE(adapter->currentSession()->microphoneDegraded);
    EXPECT_FALSE(adapter->audioLevels().microphoneWithoutAudio);
    // Three changes so far: the microphone lost, the system lost as well, and both back at once.
    // The return is heard by the handler but adds no entry.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(bodies().size(), 2U);
    // A device gone (its stream ended): said beside the state, and in the list by the device watch.
    recorder().setTracksWithoutAudio(
        {{CaptureTrack::microphone, since(2s), "while the audio server had ended the stream", false}});
    ASSERT_TRUE(lacks({CaptureTrack::microphone}));
    EXPECT_TRUE(adapter->currentSession()->microphoneDegraded);
    EXPECT_EQ(bodies().size(), 2U);
    recorder().setTracksWithoutAudio({});
    ASSERT_TRUE(lacks({}));
    inApp->markAllAsRead();
    recorder().setTracksWithoutAudio({{CaptureTrack::microphone, since(2s), during, true}});
    ASSERT_TRUE(lacks({CaptureTrack::microphone}));
    // Entries that were read are still listed, so the count goes from 2 to 3.
    EXPECT_EQ(bodies().size(), 3U) << "a new loss is a new entry";

    // The microphone is still without audio when the stop comes. Even so the closed session is not
    // degraded and nothing is padded, since no device restart had failed.
    const auto stopped = adapter->stop();
    EXPECT_FALSE(stopped.microphoneDegraded);
    EXPECT_TRUE(recorder().paddings().empty());
    EXPECT_TRUE(adapter->tracksWithoutAudio().empty());
}

TEST_F(RecordingAdapterTest, AutoStopCanBeTurnedOffOnlyForCalendarRecordings) {
    adapter->start(kJob);
    try {
        adapter->disableAutoStop();
        ADD_FAILURE() << "accepted for a manual recording";
    } catch (const NotCalendarRecordingError& e) {
        EXPECT_STREQ(e.what(), "Auto-stop can only be disabled for calendar recordings.");
    }
    EXPECT_FALSE(adapter->currentSession()->autoStopDisabled);
    adapter->cancel(kJob);

    adapter->start(kJob, {.source = "calendar", .autoStopAt = now() + 10min});
    // The stop is 10 min ahead and the warning comes 2 min before it, so the task sleeps for 8
    // min. It must be asleep before the auto-stop is turned off, to show that a pending warning is
    // held back too.
    ASSERT_TRUE(sleeper->awaitWaiter(8min));
    EXPECT_TRUE(adapter->disableAutoStop().autoStopDisabled);
    // Turning it off twice is allowed and changes nothing further.
    EXPECT_TRUE(adapter->disableAutoStop().autoStopDisabled);
    sleeper->release(8min);
    // The stop waits for the warning task to end, so the check after it cannot run ahead of a late
    // notification.
    adapter->stop();
    EXPECT_TRUE(events->matching("notify:Recording will stop").empty());
}

// --- Pre-end warning ---

TEST_F(RecordingAdapterTest, PreEndWarningComesLeadSecondsBeforeTheAutomaticStop) {
    // The wait is the time to the stop less the lead: 600 s - 120 s = 480 s, or 8 min, and a lead
    // of zero waits the full 10 min. With 90 s left and a lead of 120 s the moment has already
    // passed, and the warning is left out instead of being sent at once.
    const struct {
        const char* name;
        std::string source;
        std::optional<std::chrono::seconds> stopIn;
        std::int64_t lead;
        std::optional<std::chrono::seconds> expectedWait;  // none: no warning at all
    } cases[] = {
        {"ten minutes ahead, default lead", "calendar", 10min, 120, 8min},
        {"lead of five minutes", "calendar", 10min, 300, 5min},
        {"lead of zero", "calendar", 10min, 0, 10min},
        {"stop sooner than the lead", "calendar", 90s, 120, std::nullopt},
        {"manual recording", "manual", 10min, 120, std::nullopt},
        {"calendar without a stop time", "calendar", std::nullopt, 120, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setPreEndLead(c.lead);
        events->clear();
        const auto id = "pre" + std::to_string(n++);
        std::optional<std::chrono::system_clock::time_point> stopAt;
        if (c.stopIn) stopAt = now() + *c.stopIn;
        adapter->start(id, {.source = c.source, .autoStopAt = stopAt});
        if (c.expectedWait) {
            // Matches on the exact length of the sleep, so a wrongly computed wait times out here.
            // Releasing that length wakes the warning task and leaves the watchdog asleep.
            ASSERT_TRUE(sleeper->awaitWaiter(*c.expectedWait));
            settings->setPreEndLead(c.lead + 60);  // a pending warning keeps the lead it read
            sleeper->release(*c.expectedWait);
            // The notification is sent from the task's own thread, so the test has to wait for it.
            EXPECT_TRUE(
                test::eventually([&] { return events->matching("notify:Recording will stop").size() == 1; }));
            EXPECT_EQ(events->matching("notify:Recording will stop").at(0),
                      "notify:" + NotificationService::preEndWarningBody(c.lead));
        }
        adapter->stop();  // joins the warning task
        EXPECT_EQ(events->matching("notify:Recording will stop").size(), c.expectedWait ? 1U : 0U);
    }
    // Covers the cases without a warning as well: had one of them asked for a sleep, such as the
    // -30 s of the stop that is too near, it would show up here as a length that none of the cases
    // expects.
    for (const auto wait : sleeper->requests()) {
        EXPECT_TRUE(wait == kPoll || wait == 8min || wait == 5min || wait == 10min) << wait.count();
    }
}

TEST_F(RecordingAdapterTest, PreEndWarningIsCalledOffByStopAndANewRecordingGetsItsOwn) {
    adapter->start("first", {.source = "calendar", .autoStopAt = now() + 10min});
    ASSERT_TRUE(sleeper->awaitWaiter(8min));
    adapter->stop();
    // A stop 15 min ahead gives a wait of 13 min. It differs from the first recording's 8 min on
    // purpose, so that the two tasks can be woken separately.
    adapter->start("second", {.source = "calendar", .autoStopAt = now() + 15min});
    ASSERT_TRUE(sleeper->awaitWaiter(13min));
    sleeper->release(8min);  // would wake a stale task, if one were left
    sleeper->release(13min);
    EXPECT_TRUE(test::eventually([&] { return events->matching("notify:Recording will stop").size() == 1; }));
    adapter->stop();
    EXPECT_EQ(events->matching("notify:Recording will stop").size(), 1U);
}

TEST_F(RecordingAdapterTest, WithoutANotificationServiceNothingIsAnnounced) {
    // Must be set before makeAdapter, which builds the adapter with or without the service.
    withNotifications = false;
    makeAdapter();
    adapter->start(kJob, {.source = "calendar", .autoStopAt = now() + 10min});
    adapter->stop();
    EXPECT_TRUE(events->matching("notify:").empty());
    // Without a service the warning task does not even sleep: the only waits asked for are the
    // watchdog's, although a calendar recording with a stop time would otherwise get an 8 min
    // wait.
    for (const auto wait : sleeper->requests()) EXPECT_EQ(wait, kPoll);
}

}  // namespace
}  // namespace corvane
