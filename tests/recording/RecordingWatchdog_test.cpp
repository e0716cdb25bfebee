// The recording adapter's watchdog, run one poll at a time over fake time.
#include <gtest/gtest.h>

#include <fstream>

#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingAdapterFixture.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeRecorder;
using test::InjectedFailure;

// Drives the recording adapter's background watchdog with a fake recorder, job store, log and
// sleeper, and checks what it logs, restarts, saves and fails. A test starts a recording, waits
// until the watchdog sleeps for the poll interval, changes the recorder, then steps the sleeper,
// so one step is one poll. A step returning true means the watchdog went back to sleep; false
// means it has ended. A change must come before the step whose poll should see it. The large table
// holds faults a recording survives, later tests those that end it, and the last one the move to a
// next recording.
constexpr auto kPoll = test::RecordingAdapterFixture::kPoll;
// Matches one poll of 60 seconds, so that a growing track keeps pace with fake time. Five polls
// give 5 x 2,880,000 = 14,400,000 frames, the count the stall messages below expect at 300
// seconds.
constexpr std::int64_t kMinute = 2'880'000;  // frames of one minute at 48 kHz
const std::string kJob = "watched234";

// Notifications are off here, so these tests judge the watchdog by its log lines, the session and
// the saved job.
class RecordingWatchdogTest : public test::RecordingAdapterFixture {
  public:
    RecordingWatchdogTest() : RecordingAdapterFixture(/*notify=*/false) {}

    // Counts log lines that contain the text, so a case may pass only the part of a line it cares
    // about. Comparing with 1U rather than "not zero" is what catches a message repeated on later
    // polls.
    std::size_t linesWith(const std::string& text) const { return log->containing(text).size(); }
    // Reads the warnings of the running session. With no session the list is empty as well, so an
    // empty result alone does not prove that the recording is still running.
    std::vector<std::string> warningsNow() const {
        const auto session = adapter->currentSession();
        return session ? session->recordingWarnings : std::vector<std::string>{};
    }
};

// Per poll: both counters grow by a minute unless the case says otherwise.
void bothGrow(FakeRecorder& r, int) {
    // The first argument is the system track and the second the microphone. Swapping them would go
    // unnoticed here but would turn the two helpers below into each other.
    r.addFrames(kMinute, kMinute);
}
void onlySystemGrows(FakeRecorder& r, int) {
    // The microphone counter stands still while the system counter moves, which is what separates
    // a microphone stall from a recorder that is silent altogether.
    r.addFrames(kMinute, 0);
}
void onlyMicrophoneGrows(FakeRecorder& r, int) {
    // The mirror case: system audio stands still while the microphone proves that the recorder is
    // still working.
    r.addFrames(0, kMinute);
}

TEST_F(RecordingWatchdogTest, PollsActOnStallsLevelsAndDeviceChanges) {
    // The stall is timed from the start of the recording, so the fifth poll reports it: 5 x 60 =
    // 300 seconds, with systemFrames at five minutes' worth and micFrames still 0.
    const std::string micStall =
        "Microphone output has not advanced for 300 seconds while system audio is still being recorded "
        "(micFrames=0, "
        "systemFrames=14400000, inputDevice=Mic [mic.source]).";
    const std::string micRestarted =
        "Restarted microphone capture for job " + kJob +
        " after 300 seconds without microphone output growth (inputDevice=Mic [mic.source]).";
    const std::string systemStall =
        "System audio output has not advanced for 300 seconds while the microphone is still being recorded "
        "(systemFrames=0, micFrames=14400000, outputDevice=Speakers [speakers]).";
    const std::string lowLevel =
        "system_audio_degraded: system audio level stayed very low while frames were being written "
        "(level=0.005, "
        "outputDevice=Speakers [speakers]).";
    using Check = std::function<void(RecordingWatchdogTest&)>;
    // One row is one recording of its own. The poll count matters as much as the faults: it is
    // chosen to reach a threshold, to stop just short of it, or to run past it and show that
    // nothing repeats.
    const struct {
        const char* name;
        int polls;
        // Runs once, after the recording has started and before its first poll. It is null where
        // the fake recorder's defaults will do.
        std::function<void(FakeRecorder&)> arrange;
        // Runs ahead of each step with the poll's number, counted from 1, so a row can change the
        // recorder at an exact poll.
        std::function<void(FakeRecorder&, int)> beforePoll;
        // Receives the fixture after the last poll, while the recording is still active, so
        // session warnings can still be read.
        Check check;
        // Stays false unless a row ends with an extra true, which starts the recording with its
        // microphone paused.
        bool micPaused = false;
    } cases[] = {
        {"heartbeat on every poll", 3, nullptr, bothGrow,
         [](auto& t) {
             EXPECT_EQ(t.linesWith("Recording heartbeat for job " + kJob), 3U);
             // The first heartbeat comes after a single poll, hence 60.0 s elapsed and exactly one
             // minute of frames on both tracks.
             EXPECT_EQ(
                 t.log->containing("Recording heartbeat").at(0),
                 "INFO [Recording] Recording heartbeat for job " + kJob +
                     ": elapsed=60.0s, microphonePaused=false, microphoneDegraded=false, system{sizeKB=0, "
                     "duration=unknown, frames=2880000}, mic{sizeKB=0, duration=unknown, frames=2880000}, "
                     "levels{system=0.500, mic=0.500}, inputDevice=Mic [mic.source], outputDevice=Speakers "
                     "[speakers]");
             EXPECT_EQ(t.linesWith("WARN"), 0U);
         }},
        {"silent embedded recorder is logged once per stall", 13, nullptr,
         [](FakeRecorder& r, int poll) {
             // Poll 5 logs the first stall. One frame on each track at poll 8 counts as growth and
             // restarts the 300 seconds, so the second stall falls on poll 13, the last one.
             if (poll == 8) r.addFrames(1, 1);
         },
         [](auto& t) {
             // The count in the message is the sum of both tracks, so the single frame added to
             // each shows up as frames=2.
             EXPECT_EQ(t.log->containing("has not advanced"),
                       (std::vector<std::string>{"WARN [Recording] Recorder output has not advanced for 300 "
                                                 "seconds (frames=0). Continuing "
                                                 "because embedded recording can be silent.",
                                                 "WARN [Recording] Recorder output has not advanced for 300 "
                                                 "seconds (frames=2). Continuing "
                                                 "because embedded recording can be silent."}));
             // With both tracks silent there is no sign that one of them broke, so the job goes on
             // and, as the next check shows, nothing is restarted.
             EXPECT_EQ(t.jobs->get(kJob)->status, "recording");
             EXPECT_EQ(t.recorder().count("restartMic") + t.recorder().count("restartSystem"), 0);
         }},
        {"microphone stall healed by one restart", 8, nullptr,
         [](FakeRecorder& r, int poll) { r.addFrames(kMinute, poll >= 6 ? kMinute : 0); },
         [&](auto& t) {
             // The stall is found at poll 5 and the restart is made in that same poll. Frames
             // arrive from poll 6 on, so the remaining polls must add no second stall.
             EXPECT_EQ(t.linesWith(micStall), 1U);
             EXPECT_EQ(t.linesWith(micRestarted), 1U);
             // Silence is written through the moment of the restart, 300 seconds into the
             // recording. Without it the microphone track would be five minutes shorter than the
             // system track and its later audio would sit too early.
             EXPECT_EQ(t.recorder().paddings(), std::vector<double>{300});
             EXPECT_EQ(
                 t.linesWith("Padded microphone output with silence through 300.0s for job " + kJob + "."),
                 1U);
             EXPECT_EQ(t.recorder().count("restartMic"), 1);
             // A restart that works leaves no trace in the session: the gap is logged, but the
             // microphone is not marked as degraded.
             EXPECT_TRUE(t.warningsNow().empty());
             EXPECT_FALSE(t.adapter->currentSession()->microphoneDegraded);
         }},
        {"microphone stall that outlives the restart", 10, nullptr, onlySystemGrows,
         [&](auto& t) {
             const std::string warning =
                 "microphone_degraded: microphone capture stopped advancing while system audio continued "
                 "after restart "
                 "attempt";
             // The restart at poll 5 begins a new period of 300 seconds. No frames follow it, so
             // poll 10 finds the second stall, which is why this row needs ten polls.
             EXPECT_EQ(t.linesWith("Microphone output has not advanced for 300 seconds"), 2U);
             // The second stall does not lead to a second restart; it marks the microphone as
             // degraded instead.
             EXPECT_EQ(t.recorder().count("restartMic"), 1);
             // Padding is given as a position in the recording and not as a length: the second
             // call fills up to 600 seconds, not 600 more.
             EXPECT_EQ(t.recorder().paddings(), (std::vector<double>{300, 600}));
             EXPECT_TRUE(t.adapter->currentSession()->microphoneDegraded);
             EXPECT_EQ(t.warningsNow(), std::vector<std::string>{warning});
             // The warning has to reach the saved job too, since the session's own list is gone
             // once the recording ends.
             EXPECT_EQ(t.jobs->get(kJob)->warnings, std::vector<std::string>{warning});
             // Losing one track is not a reason to end the recording while the other still
             // captures audio.
             EXPECT_EQ(t.jobs->get(kJob)->status, "recording");
             EXPECT_EQ(t.linesWith("WARN [Recording] Marked recording job " + kJob +
                                   " as microphone_degraded; continuing system audio capture. " + warning),
                       1U);
         }},
        {"microphone restart fails", 7,
         [](FakeRecorder& r) { r.fail("restartMic", std::make_exception_ptr(InjectedFailure("no device"))); },
         onlySystemGrows,
         [&](auto& t) {
             // Polls 6 and 7 run after the failed restart and still see no microphone frames, so a
             // stall that was not marked as handled would be logged again there.
             EXPECT_EQ(t.linesWith(micStall), 1U) << "a handled stall is not logged again";
             // A failed restart degrades the microphone at once, with the error's text in the
             // warning, and does not wait for a second period of 300 seconds.
             EXPECT_EQ(t.warningsNow(),
                       std::vector<std::string>{
                           "microphone_degraded: microphone capture stopped advancing while system "
                           "audio continued; restart failed: no device"});
             // The track is padded even though the restart failed, so the silence up to the stall
             // is written either way.
             EXPECT_EQ(t.recorder().paddings().size(), 1U);
         }},
        {"paused microphone never stalls", 8, nullptr, onlySystemGrows,
         [](auto& t) {
             // Eight polls go well past the fifth, where a running microphone would have been
             // reported. A paused one is expected to stand still, so it is neither restarted nor
             // padded.
             EXPECT_EQ(t.linesWith("Microphone output has not advanced"), 0U);
             EXPECT_EQ(t.recorder().count("restartMic") + t.recorder().count("pad"), 0);
         },
         true},
        {"system audio stall, restart fails", 7,
         [](FakeRecorder& r) {
             r.fail("restartSystem", std::make_exception_ptr(InjectedFailure("stream gone")));
         },
         onlyMicrophoneGrows,
         [&](auto& t) {
             const std::string warning =
                 "system_audio_degraded: system audio capture stopped advancing while the microphone "
                 "continued; restart "
                 "failed: stream gone";
             // The message names the stalled track first and the output device, the reverse of the
             // microphone's message.
             EXPECT_EQ(t.linesWith(systemStall), 1U);
             EXPECT_EQ(t.warningsNow(), std::vector<std::string>{warning});
             EXPECT_EQ(t.jobs->get(kJob)->warnings, std::vector<std::string>{warning});
             EXPECT_EQ(t.linesWith("WARN [Recording] Marked recording job " + kJob +
                                   " as system_audio_degraded. " + warning),
                       1U);
         }},
        {"system audio stall that outlives the restart", 10, nullptr, onlyMicrophoneGrows,
         [&](auto& t) {
             // As with the microphone, poll 5 restarts the capture once and poll 10 gives up on it
             // with a warning.
             EXPECT_EQ(t.recorder().count("restartSystem"), 1);
             EXPECT_EQ(t.linesWith("Restarted system audio capture for job " + kJob +
                                   " after 300 seconds without system audio output growth "
                                   "(outputDevice=Speakers [speakers])."),
                       1U);
             EXPECT_EQ(t.warningsNow(),
                       std::vector<std::string>{
                           "system_audio_degraded: system audio capture stopped advancing while "
                           "the microphone continued after restart attempt"});
         }},
        {"system audio stall healed by one restart", 9, nullptr,
         [](FakeRecorder& r, int poll) { r.addFrames(poll >= 6 ? kMinute : 0, kMinute); },
         [&](auto& t) {
             // System frames return at poll 6, right after the restart. The polls up to 9 check
             // that growth clears the stall.
             EXPECT_EQ(t.recorder().count("restartSystem"), 1);
             EXPECT_TRUE(t.warningsNow().empty());
         }},
        {"very low system level, before the third counted poll", 3,
         [](FakeRecorder& r) { r.setLevels(0.005, 0.5); }, bothGrow,
         [](auto& t) { EXPECT_TRUE(t.warningsNow().empty()); }},
        {"very low system level warns once at 240 s", 4, [](FakeRecorder& r) { r.setLevels(0.005, 0.5); },
         bothGrow, [&](auto& t) { EXPECT_EQ(t.warningsNow(), std::vector<std::string>{lowLevel}); }},
        {"very low system level over many polls", 12, [](FakeRecorder& r) { r.setLevels(0.005, 0.5); },
         bothGrow, [&](auto& t) { EXPECT_EQ(t.linesWith(lowLevel), 1U); }},
        {"system level of exactly 0.01 is not low", 8, [](FakeRecorder& r) { r.setLevels(0.01, 0.5); },
         bothGrow, [](auto& t) { EXPECT_TRUE(t.warningsNow().empty()); }},
        {"output device change restarts the system capture", 2, nullptr,
         [](FakeRecorder& r, int poll) {
             // Both tracks grow throughout, so no stall can explain a restart in this row; only
             // the device change at poll 2 can.
             r.addFrames(kMinute, kMinute);
             if (poll == 2) r.setDevices("Mic [mic.source]", "Headphones [hp]");
         },
         [](auto& t) {
             EXPECT_EQ(t.recorder().count("restartSystem"), 1);
             EXPECT_EQ(
                 t.linesWith("INFO [Recording] Restarted system audio capture for job " + kJob +
                             " after output device changed from Speakers [speakers] to Headphones [hp]."),
                 1U);
             // A change of output leaves the microphone alone. The input rows below show that the
             // reverse does not hold.
             EXPECT_EQ(t.recorder().count("restartMic"), 0);
         }},
        {"input device change while paused is only remembered", 3, nullptr,
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             // Poll 3 sees the same device again. It must be compared with the remembered headset,
             // or the one change would count as new at every later poll.
             if (poll == 2) r.setDevices("Headset [hs]", "Speakers [speakers]");
         },
         [](auto& t) {
             EXPECT_EQ(t.recorder().count("restartMic") + t.recorder().count("restartSystem"), 0);
         },
         true},
        {"input device change with a failed microphone restart", 2,
         [](FakeRecorder& r) { r.fail("restartMic", std::make_exception_ptr(InjectedFailure("busy"))); },
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             if (poll == 2) r.setDevices("Headset [hs]", "Speakers [speakers]");
         },
         [](auto& t) {
             // A device change is handled at the poll that sees it, without the 300 seconds a
             // stall needs, so two polls are enough here.
             EXPECT_EQ(t.warningsNow(),
                       std::vector<std::string>{"microphone_degraded: microphone input device changed "
                                                "from Mic [mic.source] to Headset [hs], but restart "
                                                "failed: busy"});
             EXPECT_EQ(t.recorder().count("pad"), 1);
             // The system capture is restarted after an input change as well, and the failed
             // microphone restart just before does not prevent it.
             EXPECT_EQ(t.linesWith("Restarted system audio capture for job " + kJob +
                                   " after input device changed from Mic [mic.source] to Headset [hs]."),
                       1U);
         }},
        {"input device change with a working restart", 2, nullptr,
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             if (poll == 2) r.setDevices("Headset [hs]", "Speakers [speakers]");
         },
         [](auto& t) {
             EXPECT_EQ(t.linesWith("INFO [Recording] Restarted microphone capture for job " + kJob +
                                   " after input device changed from Mic [mic.source] to Headset [hs]."),
                       1U);
             EXPECT_TRUE(t.warningsNow().empty());
         }},
        {"devices the recorder moved to itself are only remembered", 3,
         [](FakeRecorder& r) { r.setFollowsDevices(true, true); },
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             // Both devices change in one poll, so the microphone and the output each need their
             // own "nothing to restart" line.
             if (poll == 2) r.setDevices("Headset [hs]", "Headphones [hp]");
         },
         [](auto& t) {
             EXPECT_EQ(t.recorder().count("restartMic") + t.recorder().count("restartSystem") +
                           t.recorder().count("pad"),
                       0);
             EXPECT_EQ(t.linesWith("INFO [Recording] The recorder moved the microphone of job " + kJob +
                                   " from Mic [mic.source] to Headset [hs] itself; nothing to restart."),
                       1U);
             // Matches from the middle of the line, leaving the wording in front of it open.
             EXPECT_EQ(t.linesWith("output device changed from Speakers [speakers] to Headphones [hp]); "
                                   "nothing to restart."),
                       1U);
             EXPECT_TRUE(t.warningsNow().empty());
         }},
        {"an input the recorder lost marks the microphone degraded once and restarts nothing", 4,
         [](FakeRecorder& r) { r.setFollowsDevices(true, true); },
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             // The device name "none" stands for having no input at all. It is reported as a lost
             // microphone and not as a change to another device.
             if (poll == 2) r.setDevices("none", "Speakers [speakers]");
             // When an input returns the recorder takes it up itself, so this poll must neither
             // restart the microphone nor add a second warning.
             if (poll == 4) r.setDevices("Headset [hs]", "Speakers [speakers]");
         },
         [](auto& t) {
             EXPECT_EQ(t.recorder().count("restartMic") + t.recorder().count("restartSystem"), 0);
             EXPECT_EQ(t.warningsNow(), std::vector<std::string>{
                                            "microphone_degraded: microphone input device Mic [mic.source] "
                                            "went away; no input is recorded until one returns"});
         }},
        {"a new default output the recorder does not record yet is still followed", 2,
         [](FakeRecorder& r) { r.setFollowsDevices(true, false); },
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             if (poll == 2) r.setDevices("Mic [mic.source]", "Headphones [hp]");
         },
         [](auto& t) {
             // Here the recorder follows its input but not the new output, so the watchdog has to
             // restart the system capture. Compare the next row, where one more flag makes that
             // restart needless.
             EXPECT_EQ(t.recorder().count("restartSystem"), 1);
             EXPECT_EQ(t.recorder().count("restartMic"), 0);
         }},
        {"a new default output a recorder that follows it takes up itself restarts nothing", 2,
         [](FakeRecorder& r) { r.setFollowsDevices(true, false, true); },
         [](FakeRecorder& r, int poll) {
             r.addFrames(kMinute, kMinute);
             if (poll == 2) r.setDevices("Mic [mic.source]", "Headphones [hp]");
         },
         [](auto& t) {
             EXPECT_EQ(t.recorder().count("restartSystem") + t.recorder().count("restartMic"), 0);
             EXPECT_EQ(t.linesWith("output device changed from Speakers [speakers] to Headphones [hp]); "
                                   "nothing to restart."),
                       1U);
         }},
        {"an audio server that comes back is taken again at once", 2, nullptr,
         [](FakeRecorder& r, int poll) {
             // Losing the server takes both tracks away together, so both captures are restarted
             // and one log line covers the two.
             if (poll == 1) r.loseAudioServer("Audio server connection lost: Connection terminated");
         },
         [](auto& t) {
             EXPECT_EQ(t.recorder().count("restartSystem"), 1);
             EXPECT_EQ(t.recorder().count("restartMic"), 1);
             EXPECT_EQ(t.linesWith("WARN [Recording] Restarted system audio and microphone capture for job " +
                                   kJob + " after Audio server connection lost: Connection terminated."),
                       1U);
             EXPECT_EQ(t.jobs->get(kJob)->status, "recording");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new adapter for each row keeps warnings, stall timers and restart counts from leaking
        // into the next one. The log is cleared as well, because the rows share one job id.
        makeAdapter();
        log->clear();
        adapter->start(kJob, {.microphonePausedAtStart = c.micPaused});
        if (c.arrange) c.arrange(recorder());
        // The watchdog runs on its own thread. Stepping before it has gone to sleep could move
        // time on with nobody waiting, and the poll numbers would no longer match.
        ASSERT_TRUE(sleeper->awaitWaiter(kPoll));
        for (int poll = 1; poll <= c.polls; ++poll) {
            if (c.beforePoll) c.beforePoll(recorder(), poll);
            // Returns once the poll is done and the watchdog sleeps again, so the checks cannot
            // race with it. A false result stops the whole test, since the rest of the row would
            // mean nothing.
            ASSERT_TRUE(sleeper->step(kPoll)) << "the watchdog ended at poll " << poll;
        }
        c.check(*this);
        // Ends the recording and its watchdog before the next row replaces the adapter.
        adapter->cancel(kJob);
    }
}

TEST_F(RecordingWatchdogTest, RecorderWithoutFrameCountsIsFailedAsHung) {
    adapter->start(kJob);
    // Without frame counts the watchdog can judge growth only by the size of the files, and a
    // standstill then counts as a hang rather than as silence.
    recorder().setReportsActivity(false);
    const auto session = adapter->currentSession().value();
    ASSERT_TRUE(sleeper->awaitWaiter(kPoll));
    // The outside tool's files grow for two polls, then stand still.
    for (int poll = 1; poll <= 2; ++poll) {
        // Appends 1000 bytes before each of the two polls, so the size moves both times and ends
        // at 2000 bytes.
        std::ofstream(session.paths.micWavURL, std::ios::app) << std::string(1000, 'x');
        ASSERT_TRUE(sleeper->step(kPoll));
    }
    // The last growth was seen at poll 2, or 120 seconds. Polls 3 to 6 make 240 seconds without
    // growth, still under the limit; the step after them reaches 300.
    for (int poll = 3; poll <= 6; ++poll) ASSERT_TRUE(sleeper->step(kPoll)) << poll;
    // No further sleep is expected, so the wait is cut to 300 ms of real time.
    EXPECT_FALSE(sleeper->step(kPoll, 300ms)) << "the watchdog ends with the recording";

    // The job is saved on the watchdog's thread, so its final status is waited for before the
    // other fields are read.
    ASSERT_TRUE(test::eventually([&] { return jobs->get(kJob)->status == "failed"; }));
    const Job failed = *jobs->get(kJob);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, "recorder_hung");
    EXPECT_EQ(failed.error->message, "Recorder output stalled for 300 seconds.");
    EXPECT_EQ(failed.error->stage, "recording");
    EXPECT_FALSE(failed.error->retryable);
    EXPECT_EQ(failed.progressPercent, 0);
    // Fake time stands still after the last step, so the completion time can be compared exactly.
    EXPECT_EQ(failed.completedAt, clock->now());
    EXPECT_EQ(linesWith("ERROR [Recording] Recorder watchdog marked job " + kJob +
                        " as hung after 300 seconds without output growth."),
              1U);
    EXPECT_EQ(linesWith("size=2000 bytes"), 0U) << "no embedded stall line for a hung recorder";
    EXPECT_TRUE(test::eventually([&] {
        // States are reported from another thread, so the list is read under its mutex.
        std::lock_guard lock(statesMutex);
        return !states.empty() && states.back() == AppState::error;
    }));
    // The watchdog has stopped the recorder by itself. A later stop call therefore finds no
    // recording and must throw instead of stopping it twice.
    EXPECT_EQ(recorder().count("stop"), 1);
    EXPECT_FALSE(adapter->currentSession());
    EXPECT_THROW(adapter->stop(), NoActiveRecordingError);

    // A hung recording must release the adapter, or no other could be started until the program
    // restarts.
    EXPECT_NO_THROW(adapter->start("afterhung"));
    EXPECT_EQ(adapter->currentSession()->jobId, "afterhung");
}

// What no later poll can mend ends the recording at the first poll that sees it: the files are
// kept, the job fails with the reason, and the user is told.
class RecordingWatchdogFailureTest : public test::RecordingAdapterFixture {
  public:
    // Notifications are on, because these tests also check what the user is told.
    RecordingWatchdogFailureTest() : RecordingAdapterFixture(/*notify=*/true) {}
};

TEST_F(RecordingWatchdogFailureTest, AFullDiskOrALostAudioServerEndsTheRecording) {
    const struct {
        const char* name;
        std::function<void(FakeRecorder&)> fault;
        std::string code;
        // The job's message and the notification, given the recording's tmp folder.
        std::function<std::string(const fs::path& tmp)> message;
        std::string logLine;
    } cases[] = {
        {"a track that cannot be written",
         [](FakeRecorder& r) {
             // The warning's leading code is cut off for the job's message: what follows
             // "system_audio_degraded: " is placed after "could not be written: ".
             r.setWriteWarnings(
                 {"system_audio_degraded: system audio could not be written to system.wav: "
                  "No space left on device"});
         },
         "recording_failed",
         [](const fs::path&) {
             return "Recording stopped because its audio could not be written: system audio could not be "
                    "written to system.wav: No space left on device";
         },
         "ERROR [Recording] Recorder watchdog stopped job " + kJob +
             ": Recording stopped because its audio could not be written: system audio could not be written "
             "to system.wav: No space left on device"},
        {"an audio server that went away",
         [](FakeRecorder& r) {
             r.loseAudioServer("Audio server connection lost: Connection terminated");
             // The failing restart is what separates this from the row above where the server
             // comes back. The message gives the reason for the loss, not the restart's
             // "Connection refused".
             r.fail("restartSystem", std::make_exception_ptr(InjectedFailure("Connection refused")));
         },
         "recorder_hung",
         [](const fs::path& tmp) {
             return "The audio server was away for 300 seconds and did not come back (Audio server "
                    "connection lost: Connection terminated). The audio recorded before it went away is "
                    "kept in " +
                    tmp.string() + " (system.wav, mic.wav).";
         },
         "ERROR [Recording] Recording job " + kJob +
             " lost its audio: Audio server connection lost: Connection terminated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeAdapter();
        log->clear();
        events->clear();
        // The session is kept in a copy because the adapter has none left after the failure, while
        // the folder's path is still needed.
        const auto session = adapter->start(kJob);
        ASSERT_TRUE(awaitWatchdog());
        recorder().addFrames(kMinute, kMinute);
        // One healthy poll comes first, so the fault strikes a recording that already holds audio.
        ASSERT_TRUE(poll());
        c.fault(recorder());
        const std::string message = c.message(session.paths.tmpURL);
        EXPECT_FALSE(sleeper->step(kPoll, 300ms)) << "the watchdog ends with the recording";
        // A slow machine (a sanitizer's build) may take longer than that for the poll itself; the
        // job is saved last.
        ASSERT_TRUE(test::eventually([&] { return jobs->get(kJob)->status == "failed"; }));

        const Job failed = *jobs->get(kJob);
        EXPECT_EQ(failed.status, "failed");
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code, c.code);
        EXPECT_EQ(failed.error->message, message);
        EXPECT_EQ(recorder().count("stop"), 1);
        EXPECT_EQ(log->containing(c.logLine).size(), 1U);
        EXPECT_FALSE(adapter->currentSession());
        EXPECT_EQ(reportedStates().back(), AppState::error);
        // The user is shown the same text that is saved with the job, so the two cannot disagree.
        EXPECT_EQ(events->matching("notify:").back(), "notify:" + message);
        EXPECT_TRUE(fs::exists(session.paths.tmpURL)) << "the audio stays where the message says";
        // The kept audio is removed so that the next row starts with an empty data folder.
        fs::remove_all(dir / "corvane");
    }
}

// A jobs file that cannot be written (the same full disk) is said, and the failed job is saved
// once it can be.
TEST_F(RecordingWatchdogFailureTest, AFailedJobIsSavedOnceTheJobsFileCanBeWrittenAgain) {
    adapter->start(kJob);
    ASSERT_TRUE(awaitWatchdog());
    recorder().setWriteWarnings(
        {"microphone_degraded: microphone audio could not be written to mic.wav: "
         "No space left on device"});
    // Writes fail only from here on, after the start has saved the job as "recording"; that is the
    // state the store keeps while saving fails.
    jobs->failWrites = true;
    // The watchdog ends although the job could not be saved. Saving it is then tried again on a
    // separate wait of 30 seconds.
    EXPECT_FALSE(sleeper->step(kPoll, 300ms));
    const std::string unsaved =
        "Failed to save job " + kJob + " as failed in the jobs file; trying again every 30 seconds.";
    ASSERT_TRUE(test::eventually([&] {
        const auto notified = events->matching("notify:");
        // The list may still be empty when this first runs, and calling back() on an empty list is
        // undefined.
        return !notified.empty() && notified.back() == "notify:" + unsaved;
    }));
    EXPECT_EQ(jobs->get(kJob)->status, "recording");
    EXPECT_EQ(log->containing("ERROR [Recording] " + unsaved).size(), 1U);
    EXPECT_EQ(events->matching("notify:").back(), "notify:" + unsaved);

    // A true result means the attempt failed and a new wait began; nothing has changed in the
    // store.
    ASSERT_TRUE(sleeper->step(30s)) << "still lost: it tries again";
    EXPECT_EQ(jobs->get(kJob)->status, "recording");
    jobs->failWrites = false;
    // Writes work again before this step, so its attempt succeeds and no new wait follows.
    EXPECT_FALSE(sleeper->step(30s, 300ms)) << "saved: it stops trying";
    EXPECT_EQ(jobs->get(kJob)->status, "failed");
    // The reason for the failure survives the delay: the job is saved with its original error
    // code.
    EXPECT_EQ(jobs->get(kJob)->error->code, "recording_failed");
    EXPECT_EQ(log->containing("INFO [Recording] Saved job " + kJob + " as failed in the jobs file.").size(),
              1U);
}

TEST_F(RecordingWatchdogTest, StopEndsTheWatchdogBeforeItTouchesTheNextRecording) {
    adapter->start(kJob);
    ASSERT_TRUE(sleeper->awaitWaiter(kPoll));
    // The first watchdog is asleep at this point and has not polled yet, so any heartbeat for its
    // job would have to come after the stop.
    adapter->stop();
    adapter->start("nextone234");
    recorder().setReportsActivity(false);
    ASSERT_TRUE(sleeper->awaitWaiter(kPoll));
    // Three polls are 180 seconds, short of the 300 that would fail a recorder showing no growth,
    // so the second recording stays alive.
    for (int poll = 1; poll <= 3; ++poll) ASSERT_TRUE(sleeper->step(kPoll));
    // An old watchdog left asleep would wake on these same steps. Heartbeats from the new job
    // alone show that just one is running.
    EXPECT_EQ(linesWith("Recording heartbeat for job " + kJob), 0U);
    EXPECT_EQ(linesWith("Recording heartbeat for job nextone234"), 3U);
}

}  // namespace
}  // namespace corvane
