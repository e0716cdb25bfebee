/*
 * Checks that a recording session is changed by making copies, and that the diagnostics text built
 * from a session and its track files has an exact form. One sample session with fixed values feeds
 * both parts. The copy tests follow warnings, flags and untouched fields through single and
 * chained calls. The diagnostics tests write small files into a temporary folder, point the
 * session at them where a full line is needed, and compare the whole text.
 */
#include "recording/RecordingSession.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "recording/RecordingDiagnostics.hpp"
#include "recording/WavFixture.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
using namespace std::chrono_literals;

// The paths under /m are not created here, so a test that measures files has to set its own. The
// title keeps its blank and newline, so a copy that trimmed it would be caught. Paused and
// degraded are not set, and the tests below rely on both starting as false.
RecordingSession sampleSession(std::vector<std::string> warnings = {}) {
    const auto start = std::chrono::system_clock::from_time_t(1'797'000'000);
    return RecordingSession{
        .jobId = "abc2345678",
        .pid = 4242,
        .paths = MeetingPaths{.folderURL = "/m",
                              .tmpURL = "/m/tmp",
                              .systemWavURL = "/m/tmp/system.wav",
                              .micWavURL = "/m/tmp/mic.wav",
                              .jobLogURL = "/logs/jobs/abc2345678.log"},
        .startedAt = start,
        .source = "calendar",
        .title = " Weekly\n",
        .autoStopDisabled = false,
        .autoStopAt = start + 1h,
        .recordingWarnings = std::move(warnings),
        .systemSpeakersOverride = 3,
        .calendarEventUID = "evt",
    };
}

// Starting from A, adding B, C, B must give A, B, C, so a repeat inside the incoming list is
// dropped as well as one already stored. Degrading with the known warning B still sets the flag,
// and a later plain warning must not clear it.
TEST(RecordingSession, WarningsAreAddedOnceInOrderOfFirstAppearance) {
    const auto base = sampleSession({"A", "B"});
    const struct {
        const char* name;
        RecordingSession result;
        std::vector<std::string> warnings;
        bool degraded;
    } cases[] = {
        {"existing warning", base.withRecordingWarning("A"), {"A", "B"}, false},
        {"new warning", base.withRecordingWarning("C"), {"A", "B", "C"}, false},
        {"list with a repeat",
         sampleSession({"A"}).withRecordingWarnings({"B", "C", "B"}),
         {"A", "B", "C"},
         false},
        {"empty list", base.withRecordingWarnings({}), {"A", "B"}, false},
        {"degrading with a known warning", base.withMicrophoneDegraded("B"), {"A", "B"}, true},
        {"plain warning on a degraded session",
         base.withMicrophoneDegraded("C").withRecordingWarning("D"),
         {"A", "B", "C", "D"},
         true},
    };
    for (const auto& c : cases) {
        // Vectors compare by position, so a changed order fails just as a missing or repeated
        // warning does.
        EXPECT_EQ(c.result.recordingWarnings, c.warnings) << c.name;
        EXPECT_EQ(c.result.microphoneDegraded, c.degraded) << c.name;
    }
}

TEST(RecordingSession, CopiesChangeOnlyTheirFields) {
    const auto base = sampleSession();
    // Leaves out the warnings and the paused, degraded and auto-stop flags, because the copies
    // passed in differ in those.
    const auto expectSameIdentity = [&](const RecordingSession& copy) {
        EXPECT_EQ(copy.jobId, base.jobId);
        EXPECT_EQ(copy.pid, base.pid);
        EXPECT_EQ(copy.paths, base.paths);
        EXPECT_EQ(copy.startedAt, base.startedAt);
        EXPECT_EQ(copy.source, base.source);
        EXPECT_EQ(copy.title, base.title);
        EXPECT_EQ(copy.autoStopAt, base.autoStopAt);
        EXPECT_EQ(copy.systemSpeakersOverride, base.systemSpeakersOverride);
        EXPECT_EQ(copy.calendarEventUID, base.calendarEventUID);
    };
    const auto disabled = base.withAutoStopDisabled(true);
    EXPECT_TRUE(disabled.autoStopDisabled);
    // The flag has to go both ways; a copy that could just switch it on would pass the line above.
    EXPECT_FALSE(disabled.withAutoStopDisabled(false).autoStopDisabled);
    const auto paused = base.withMicrophonePaused(true);
    EXPECT_TRUE(paused.microphonePaused);
    EXPECT_FALSE(base.microphonePaused) << "the original is never changed";
    for (const auto& copy :
         {disabled, paused, base.withMicrophoneDegraded("w"), base.withRecordingWarnings({"x"})}) {
        expectSameIdentity(copy);
    }
}

// Size is in whole units of 1024 bytes, rounded down: 1023 bytes give 0 and 1024 give 1. The frame
// count is passed in and not read from the file, so a file that is no audio can still show
// frames=7. A count of 0 prints as 0, and a missing count as unknown.
TEST(RecordingDiagnostics, TrackPartShowsSizeDurationAndFramesOrUnknown) {
    test::TempDir dir;
    std::ofstream(dir / "1023.bin") << std::string(1023, 'x');
    std::ofstream(dir / "1024.bin") << std::string(1024, 'x');
    test::writeTone(dir / "tone.wav", 2.5);
    EXPECT_EQ(trackDiagnostics(dir / "missing.wav", std::nullopt),
              "sizeKB=0, duration=unknown, frames=unknown");
    EXPECT_EQ(trackDiagnostics(dir / "1023.bin", 7), "sizeKB=0, duration=unknown, frames=7");
    EXPECT_EQ(trackDiagnostics(dir / "1024.bin", 0), "sizeKB=1, duration=unknown, frames=0");
    // 2.5 s of tone take 80,000 bytes, and 80,000 / 1024 is 78.1, so the small header does not
    // change the result.
    EXPECT_EQ(trackDiagnostics(dir / "tone.wav", 20'000), "sizeKB=78, duration=2.5s, frames=20000");
}

TEST(RecordingDiagnostics, LineNamesLabelJobStateTracksLevelsAndDevices) {
    test::TempDir dir;
    auto session = sampleSession().withMicrophonePaused(true).withMicrophoneDegraded("w");
    // No file is written at this path, so the size is 0 and the duration unknown, while the frame
    // count still comes from the activity passed in.
    session.paths.systemWavURL = dir / "system.wav";
    session.paths.micWavURL = dir / "mic.wav";
    test::writeTone(session.paths.micWavURL, 1);
    const AudioLevelSnapshot levels{.system = 0.0042, .microphone = 0.5};

    // The current time is an argument, so 754.360 s after the start prints as 754.4s without any
    // waiting.
    EXPECT_EQ(recordingDiagnosticsLine(
                  "Recording heartbeat", session,
                  AudioOutputActivity{.systemFramesWritten = 5, .microphoneFramesWritten = 8000},
                  session.startedAt + 754'360ms, levels, "Mic [a]", "Out [b]"),
              "Recording heartbeat for job abc2345678: elapsed=754.4s, microphonePaused=true, "
              "microphoneDegraded=true, "
              "system{sizeKB=0, duration=unknown, frames=5}, mic{sizeKB=31, duration=1.0s, frames=8000}, "
              "levels{system=0.004, mic=0.500}, inputDevice=Mic [a], outputDevice=Out [b]");
    // After the recorder is gone: no frame counts, no devices, no levels.
    EXPECT_EQ(
        recordingDiagnosticsLine("Recorder stopped", session, std::nullopt, session.startedAt,
                                 AudioLevelSnapshot{}, "unavailable", "unavailable"),
        "Recorder stopped for job abc2345678: elapsed=0.0s, microphonePaused=true, microphoneDegraded=true, "
        "system{sizeKB=0, duration=unknown, frames=unknown}, mic{sizeKB=31, duration=1.0s, frames=unknown}, "
        "levels{system=0.000, mic=0.000}, inputDevice=unavailable, outputDevice=unavailable");
}

}  // namespace
}  // namespace corvane
