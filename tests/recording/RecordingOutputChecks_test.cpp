/*
 * Writes WAV files with known samples into a temporary folder, runs the recording checks on them
 * and compares the results down to the exact warning and error text. The signal report is tested
 * first, since its figures (share of active audio, peak, longest quiet run and duration) are the
 * ones the quality warning prints. Later tests compare the lengths of the two tracks: a short
 * microphone track is an error, a short system track a warning. Limits are mostly tested from both
 * sides, so a moved threshold shows up here.
 */
#include "recording/RecordingOutputChecks.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "recording/AudioSignalReport.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/RecordingFormatters.hpp"
#include "recording/RecordingWarnings.hpp"
#include "recording/WavFixture.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::writeSilence;
using test::writeTone;
using test::writeWav;

// The prefix ends with an open parenthesis that the suffix closes; a test puts the expected
// figures between them.
constexpr const char* kQualityPrefix =
    "system_audio_degraded: system audio looks suspiciously quiet or intermittent (";
constexpr const char* kQualitySuffix = "). Check the source audio before trusting the transcript.";

// The share is scaled to percent before rounding: 0.0123 becomes 1.23 and prints as 1.2%. The
// texts expected further down use the same patterns, so a changed pattern breaks those tests too.
TEST(RecordingFormatters, UseFixedPatternsAndRoundHalvesAwayFromZero) {
    EXPECT_EQ(formatPercent(0.0123), "1.2%");
    EXPECT_EQ(formatLevel(0.0042), "0.004");
    EXPECT_EQ(formatSeconds(12.34), "12.3s");
    EXPECT_EQ(formatSeconds(754.36), "754.4s");
    EXPECT_EQ(formatWholeSeconds(95.5), "96");
    EXPECT_EQ(formatWholeSeconds(299.4), "299");
}

// 300 s at 48 kHz are 14,400,000 frames. Duration must come from frames and not from single
// samples, or the two channels would double it to 600 s.
TEST(AudioSignalReport, SilentStereoTrackAt48kHzGivesTheFullWarning) {
    test::TempDir dir;
    writeSilence(dir / "system.wav", 300, 48'000, 2);
    const auto report = audioSignalReport(dir / "system.wav");
    ASSERT_TRUE(report);
    EXPECT_DOUBLE_EQ(report->duration, 300);
    EXPECT_EQ(report->activeRatio, 0);
    EXPECT_EQ(report->peak, 0);
    EXPECT_DOUBLE_EQ(report->longestQuiet, 300);
    const auto warnings = systemAudioQualityWarnings(dir / "system.wav");
    ASSERT_EQ(warnings.size(), 1U);
    // Total silence passes all three limits at once, which fixes the order of the figures:
    // activity, peak, longest quiet run, then the duration.
    EXPECT_EQ(warnings[0], std::string(kQualityPrefix) +
                               "active=0.0%, peak=0.000, longest_quiet=300.0s, duration=300.0s" +
                               kQualitySuffix);
}

TEST(AudioSignalReport, ExaminesOnlyTheFirstFrameOfEachWindowAndCountsPartialWindowsWhole) {
    test::TempDir dir;
    // At 44.1 kHz a window is 220 frames and a chunk 44,100: the chunk's last window starts at
    // frame 44,000 and covers only 100 frames, yet counts as 220.
    writeWav(dir / "last-window.wav", 44'100, 1, 44'100,
             [](long long f, int) { return f == 44'000 ? 0.5F : 0.0F; });
    auto report = audioSignalReport(dir / "last-window.wav");
    ASSERT_TRUE(report);
    // 200 windows of 220 cover 44,000 frames, so 44,100 need 201. The total is therefore 44,220,
    // and the one active window makes the share 1/201.
    EXPECT_DOUBLE_EQ(report->activeRatio, 220.0 / 44'220.0);
    EXPECT_FLOAT_EQ(static_cast<float>(report->peak), 0.5F);

    // A loud second frame of a window is never looked at.
    writeWav(dir / "second-frame.wav", 44'100, 1, 44'100,
             [](long long f, int) { return f == 1 ? 0.9F : 0.0F; });
    report = audioSignalReport(dir / "second-frame.wav");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->peak, 0);
    EXPECT_EQ(report->activeRatio, 0);
}

TEST(AudioSignalReport, QuietRunCarriesAcrossChunksAndLoudestChannelCounts) {
    test::TempDir dir;
    // 10 s tone, 30 s silence spanning thirty one-second chunks, 10 s tone; the tone is in the
    // second channel only.
    const int rate = 8000;
    writeWav(dir / "gap.wav", rate, 2, 50LL * rate, [](long long f, int c) {
        const bool quiet = f >= 10LL * rate && f < 40LL * rate;
        if (quiet || c == 0) return 0.0F;
        // The phase of 0.3 keeps the tone away from zero at window starts. A 40-frame window holds
        // 2.2 periods, so without it one window start in five would fall on a zero crossing and
        // count as quiet, turning the share of 0.4 into 0.32.
        return 0.5F * static_cast<float>(std::sin(0.3 + 2 * M_PI * 440.0 * static_cast<double>(f) / rate));
    });
    const auto report = audioSignalReport(dir / "gap.wav");
    ASSERT_TRUE(report);
    EXPECT_DOUBLE_EQ(report->longestQuiet, 30);
    // 20 s of tone out of 50 s. The silent first channel must not lower the share or the peak.
    EXPECT_DOUBLE_EQ(report->activeRatio, 0.4);
    EXPECT_GT(report->peak, 0.45);
}

TEST(AudioSignalReport, GivesNothingForFilesThatCannotBeMeasured) {
    test::TempDir dir;
    writeWav(dir / "header-only.wav", 8000, 1, 0, [](long long, int) { return 0.0F; });
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir / "text.wav") << "not audio at all";
    for (const auto* name : {"header-only.wav", "text.wav", "missing.wav"}) {
        EXPECT_FALSE(audioSignalReport(dir / name)) << name;
        EXPECT_FALSE(audioDurationIfReadable(dir / name)) << name;
    }
}

// The limits are activity under 4 %, peak under 0.02, and a quiet run of at least 35 % of the
// track, capped at 180 s. For 400 s that means 140 s; for 1000 s it would be 350 s, so the cap
// applies. The peak case is delicate: 0.02F widened to double is slightly below 0.02, so a plain
// comparison in double would raise a warning there.
TEST(SystemAudioQualityWarnings, DetailsAppearOnlyPastTheirLimits) {
    test::TempDir dir;
    const int rate = 8000;
    // A window is 5 ms, here 40 frames. It has to match the window of the signal report, because
    // the samples below are placed on window starts.
    const int window = rate / 200;
    const auto tone = [](long long f) {
        return 0.5F * static_cast<float>(std::sin(0.3 + 2 * M_PI * 440.0 * static_cast<double>(f) / 8000));
    };
    // Loud at every n-th window start, silent elsewhere: an activity share of 1/n with short gaps.
    const auto everyNthWindow = [&](int n) {
        // 125 s hold 25,000 windows. With n = 25, 1000 of them are loud, exactly 4 %; with n = 26
        // it is 962, or 3.848 %, printed as 3.8%. The captures are copies because the returned
        // lambda outlives the parameter n.
        return [=](long long f, int) { return (f / window) % n == 0 && f % window == 0 ? 0.5F : 0.0F; };
    };
    // A tone with one silent run of `quiet` seconds starting at 20 s.
    const auto toneWithGap = [&](double quiet) {
        return [=](long long f, int) {
            const long long from = 20LL * rate;
            // Rounding gives a whole number of frames although 139.9 has no exact binary form:
            // 139.9 s become 1,119,200 frames, which is also a whole number of windows.
            return f >= from && f < from + std::llround(quiet * rate) ? 0.0F : tone(f);
        };
    };
    const struct {
        const char* name;
        double seconds;
        std::function<float(long long, int)> sample;
        const char* details;  // "" when no warning is expected
    } cases[] = {
        {"silence shorter than two minutes", 119, [](long long, int) { return 0.0F; }, ""},
        {"activity of exactly 4 %", 125, everyNthWindow(25), ""},
        {"activity just under 4 %", 125, everyNthWindow(26), "active=3.8%"},
        {"peak of exactly 0.02", 130, [](long long, int) { return 0.02F; }, ""},
        {"peak just under 0.02", 130, [](long long, int) { return 0.019F; }, "peak=0.019"},
        {"quiet run of 35 % of 400 s", 400, toneWithGap(140), "longest_quiet=140.0s"},
        {"quiet run just under 35 %", 400, toneWithGap(139.9), ""},
        {"quiet run at the 180 s cap", 1000, toneWithGap(180), "longest_quiet=180.0s"},
        {"quiet run under the cap", 1000, toneWithGap(179.9), ""},
    };
    for (const auto& c : cases) {
        const auto file = dir / "system.wav";
        // The same path is rewritten for each case, so a result remembered by path would break the
        // next one.
        writeWav(file, rate, 1, std::llround(c.seconds * rate), c.sample);
        const auto warnings = systemAudioQualityWarnings(file);
        if (std::string(c.details).empty()) {
            EXPECT_TRUE(warnings.empty()) << c.name << ": " << (warnings.empty() ? "" : warnings[0]);
        } else {
            ASSERT_EQ(warnings.size(), 1U) << c.name;
            EXPECT_EQ(warnings[0], std::string(kQualityPrefix) + c.details +
                                       ", duration=" + formatSeconds(c.seconds) + kQualitySuffix)
                << c.name;
        }
    }
}

// The comparison starts at a system length of 120 s: 119.9 s passes with 10 s of microphone. From
// there 96 s of 120 s, or 80 %, is enough and 95.5 s is not. That error still reads 96s, because
// its lengths are rounded to whole seconds.
TEST(ValidateOutputs, ComparesTrackLengthsUnlessTheMicrophoneWasPausedOrDegraded) {
    test::TempDir dir;
    const struct {
        double system;
        double mic;
        bool skip;
        const char* error;  // "" when valid
    } cases[] = {
        {300, 230, false,
         "Microphone recording is much shorter than system audio (mic 230s, system 300s). "
         "Check microphone capture before processing."},
        {119.9, 10, false, ""},
        {120, 95.5, false,
         "Microphone recording is much shorter than system audio (mic 96s, system 120s). "
         "Check microphone capture before processing."},
        {120, 96, false, ""},
        {120, 95.5, true, ""},
        {300, 230, true, ""},
    };
    for (const auto& c : cases) {
        writeTone(dir / "system.wav", c.system);
        writeTone(dir / "mic.wav", c.mic);
        const std::string label = std::to_string(c.system) + "/" + std::to_string(c.mic);
        if (std::string(c.error).empty()) {
            EXPECT_NO_THROW(validateOutputs(dir / "system.wav", dir / "mic.wav", c.skip)) << label;
        } else {
            // The message is compared as well as the type, hence the try block. Reaching
            // ADD_FAILURE means that nothing was thrown.
            try {
                validateOutputs(dir / "system.wav", dir / "mic.wav", c.skip);
                ADD_FAILURE() << label << " was accepted";
            } catch (const RecordingOutputInvalidError& e) {
                EXPECT_STREQ(e.what(), c.error) << label;
            }
        }
    }
}

TEST(ValidateOutputs, EmptyFilesAreInvalidAndMissingFilesAreFileSystemErrors) {
    test::TempDir dir;
    const auto system = dir / "system.wav";
    const auto mic = dir / "mic.wav";
    const auto emptyMessage = [](const fs::path& p) {
        return "Recorder output is missing or empty at " + p.string() + ".";
    };
    // Passes true to leave out the length comparison, so that emptiness alone decides. The paths
    // stay the same; what changes between calls is the content on disk.
    const auto expectInvalid = [&](const std::string& expected, const char* label) {
        try {
            validateOutputs(system, mic, true);
            ADD_FAILURE() << label << " was accepted";
        } catch (const RecordingOutputInvalidError& e) {
            EXPECT_EQ(e.what(), expected) << label;
        }
    };

    writeTone(system, 5);
    std::ofstream(mic).close();
    expectInvalid(emptyMessage(mic), "zero-byte microphone file");

    writeWav(mic, 8000, 1, 0, [](long long, int) { return 0.0F; });
    // Makes sure the file has bytes, so the error below must come from the lack of frames and not
    // from a file size of zero.
    ASSERT_GT(fs::file_size(mic), 0U);
    expectInvalid(emptyMessage(mic), "microphone file with a header and no frames");

    // The microphone file still has no frames from the step above, so both tracks are empty here.
    std::ofstream(system, std::ios::trunc).close();
    expectInvalid(emptyMessage(system), "both empty: the system file is named");

    // The system track has to be valid again, otherwise its own error would hide the missing
    // microphone file.
    writeTone(system, 5);
    fs::remove(mic);
    EXPECT_THROW(validateOutputs(system, mic, true), fs::filesystem_error);
}

// A crash can leave a header that still declares no frames with a second of audio after it:
// validation brings the header up to the audio instead of calling the track empty.
TEST(ValidateOutputs, AudioPastAHeaderLeftByACrashCounts) {
    test::TempDir dir;
    const auto system = dir / "system.wav";
    const auto mic = dir / "mic.wav";
    writeTone(system, 1);
    writeWav(mic, 8000, 1, 0, [](long long, int) { return 0.0F; });
    const std::vector<float> second(8000, 0.25F);
    // Appending leaves the header as it was, still declaring no frames, and adds 8000 samples of 4
    // bytes: 32,000 bytes, or one second.
    std::ofstream(mic, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size() * 4));

    EXPECT_NO_THROW(validateOutputs(system, mic, false));
    // Zeroed because libsndfile expects a format of 0 when it opens a file for reading that
    // carries its own header.
    SF_INFO info{};
    SNDFILE* handle = sf_open(mic.c_str(), SFM_READ, &info);
    ASSERT_NE(handle, nullptr);
    sf_close(handle);
    EXPECT_EQ(info.frames, 8000);
}

// The mirror of the microphone check, with the two-minute limit now on the microphone track.
// Silence will do as content because the lengths decide.
TEST(SystemAudioLengthWarnings, FlagsASystemTrackThatEndedLongBeforeTheMicrophone) {
    test::TempDir dir;
    writeSilence(dir / "mic.wav", 300);
    writeSilence(dir / "system.wav", 60);
    const auto warnings = systemAudioLengthWarnings(dir / "system.wav", dir / "mic.wav");
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(
        warnings[0],
        "system_audio_degraded: system audio recording is much shorter than the microphone (system 60s, mic "
        "300s). Check the source audio before trusting the transcript.");

    // The 300 s microphone file is still in place: 240 s is 80 % of it and raises nothing, while
    // 60 s was 20 %.
    writeSilence(dir / "system.wav", 240);
    EXPECT_TRUE(systemAudioLengthWarnings(dir / "system.wav", dir / "mic.wav").empty());
    writeSilence(dir / "mic.wav", 100);
    writeSilence(dir / "system.wav", 10);
    EXPECT_TRUE(systemAudioLengthWarnings(dir / "system.wav", dir / "mic.wav").empty())
        << "microphone under two minutes";
}

// A silent system track is quiet, not short of audio; one that ended early lacks audio.
TEST(RecordingWarnings, AQuietTrackIsNoLossAndAShortOneIs) {
    test::TempDir dir;
    // Long enough for silence to be reported, unlike the 119 s case above.
    writeSilence(dir / "system.wav", 134);
    writeSilence(dir / "mic.wav", 134);
    const auto quiet = systemAudioQualityWarnings(dir / "system.wav");
    ASSERT_EQ(quiet.size(), 1U);
    // Both warnings begin with system_audio_degraded, so toldLostAudio has to judge by more than
    // that prefix.
    EXPECT_FALSE(RecordingWarnings::toldLostAudio(quiet[0])) << quiet[0];
    writeSilence(dir / "system.wav", 60);
    const auto shorter = systemAudioLengthWarnings(dir / "system.wav", dir / "mic.wav");
    ASSERT_EQ(shorter.size(), 1U);
    EXPECT_TRUE(RecordingWarnings::toldLostAudio(shorter[0])) << shorter[0];
}

}  // namespace
}  // namespace corvane
