/*
 * Runs the track writer against real files in temporary folders. Tones of known pitch and level go
 * in piece by piece, and the resulting WAV files are read back to compare length, format, pitch
 * and level with what was submitted. Submitted audio passes through a queue, so a test has to wait
 * on the writer, through hasOpenFile() or close(), before it looks at the file itself. The
 * scenarios cover normal growth, silence padding, deferred opening, format conversion, a failing
 * disk and the repair of a file that was never closed.
 */
#include "recording/audio/AudioTrackWriter.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "core/logging/LoggingService.hpp"
#include "support/TempDir.hpp"
#include "support/WavFileContents.hpp"

namespace corvane {
namespace {

using test::TempDir;
using test::WavFileContents;

// Builds interleaved samples, one value per channel for each frame. A fractional frame count is
// cut off, so 1.25 s at 48000 Hz gives 60000 frames. With the default amplitude the first channel
// peaks at 0.5, an RMS of about 0.354, and the second at 0.25.
std::vector<float> tone(double frequency, double seconds, AudioFormat format, double amplitude = 0.5) {
    const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
    std::vector<float> out(frames * static_cast<std::size_t>(format.channels));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto value =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                                    static_cast<double>(frame) / format.sampleRate));
        for (int channel = 0; channel < format.channels; ++channel) {
            // Later channels carry a quieter copy so that a test can tell them apart.
            out[frame * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(channel)] =
                value / static_cast<float>(channel + 1);
        }
    }
    return out;
}

// Hands audio over in 100 ms pieces, as the capture stream does.
void submitInPieces(AudioTrackWriter& writer, const std::vector<float>& samples, AudioFormat format) {
    // Counted in samples, not frames. Dividing the rate before multiplying by the channels keeps
    // each piece a whole number of frames: 48000 Hz stereo gives 4800 * 2 = 9600 samples. The rate
    // must be at least 10, or the step would be zero.
    const auto piece = static_cast<std::size_t>(format.sampleRate / 10 * format.channels);
    for (std::size_t start = 0; start < samples.size(); start += piece) {
        // The last piece may be shorter: 1.25 s is sent as twelve full pieces and one of 50 ms.
        const std::size_t end = std::min(samples.size(), start + piece);
        writer.submit(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                         samples.begin() + static_cast<std::ptrdiff_t>(end)),
                      format);
    }
}

// Returns the whole log as one string, or an empty string when the file can't be opened.
std::string readLog(const TempDir& logs) {
    std::ifstream in(logs.path() / "app.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Member order matters: the log service is built from the path of logs, so logs has to be declared
// before it and is destroyed after it. Each test makes its writer as a local, which therefore goes
// away before the log service it was given.
class AudioTrackWriterTest : public ::testing::Test {
  protected:
    TempDir folder{"corvane-track"};
    TempDir logs{"corvane-logs"};
    LoggingService log{logs.path()};
};

TEST_F(AudioTrackWriterTest, FileStaysPlayableWhileItGrows) {
    const AudioFormat format{48000, 2};
    AudioTrackWriter writer(folder / "system.wav", {"system audio", "system_audio_degraded: "}, log);
    writer.open(format);
    submitInPieces(writer, tone(440, 3.0, format), format);
    ASSERT_TRUE(writer.hasOpenFile());  // a queue barrier: every piece above is on disk

    // What a crash would leave behind: the file as it is now, never closed.
    std::filesystem::copy_file(folder / "system.wav", folder / "crash.wav");
    const auto crashed = WavFileContents::read(folder / "crash.wav");
    EXPECT_TRUE(crashed.isFloat32());
    EXPECT_EQ(crashed.sampleRate, 48000);
    EXPECT_EQ(crashed.channels, 2);
    // Three seconds were submitted, so the unclosed copy has to show at least two of them through
    // its header.
    EXPECT_GE(crashed.durationSeconds(), 2.0) << "at most one second may be missing after a crash";

    writer.close();
    std::ifstream raw(folder / "system.wav", std::ios::binary);
    char magic[4];
    raw.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RIFF") << "a file under 4 GiB stays plain WAV";
    const auto closed = WavFileContents::read(folder / "system.wav");
    // Frames, not samples: the stereo file holds twice as many floats as this.
    EXPECT_EQ(closed.frames, 3 * 48000);
    EXPECT_EQ(writer.framesWritten(), 3 * 48000);
    EXPECT_NEAR(test::toneFrequency(closed.channel(0), 48000), 440, 1);
}

TEST_F(AudioTrackWriterTest, PaddingFillsWithSilenceUpToTheGivenTime) {
    const AudioFormat format{48000, 1};
    AudioTrackWriter writer(folder / "mic.wav", {"microphone", "microphone_degraded: "}, log);
    writer.open(format);
    submitInPieces(writer, tone(440, 1.25, format), format);  // 60000 frames

    // The argument is a position on the track, not an amount to add: 2.5 s at 48000 Hz is frame
    // 120000, so 60000 silent frames follow the 60000 of tone.
    writer.padSilence(2.5);
    EXPECT_EQ(writer.framesWritten(), 120000);
    // A time before the end, exactly at the end, negative, infinite or not a number must all leave
    // the length alone.
    for (const double alreadyCovered : std::vector<double>{2.0, 2.5, 0.0, -1.0, INFINITY, NAN}) {
        writer.padSilence(alreadyCovered);
        EXPECT_EQ(writer.framesWritten(), 120000) << alreadyCovered;
    }
    writer.close();
    const auto file = WavFileContents::read(folder / "mic.wav");
    EXPECT_EQ(file.frames, 120000);
    // The tone's RMS is about 0.354, so 0.3 proves the audio survived, while the padded half must
    // be exactly zero.
    EXPECT_GT(test::rms(file.channel(0, 0, 1.25)), 0.3);
    EXPECT_EQ(test::rms(file.channel(0, 1.25)), 0.0);
}

TEST_F(AudioTrackWriterTest, SystemFileIsMadeFromTheFirstBufferOnly) {
    AudioTrackWriter writer(folder / "system.wav", {"system audio", "system_audio_degraded: "}, log);
    writer.openOnFirstBuffer();
    writer.close();
    EXPECT_FALSE(std::filesystem::exists(folder / "system.wav")) << "no audio, no file";

    // The same writer can be armed again after a close. This time a buffer arrives, and the file
    // takes its rate and channel count from it.
    writer.openOnFirstBuffer();
    const AudioFormat format{44100, 2};
    submitInPieces(writer, tone(440, 0.5, format), format);
    writer.close();
    const auto file = WavFileContents::read(folder / "system.wav");
    EXPECT_EQ(file.sampleRate, 44100);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.frames, 22050);
}

TEST_F(AudioTrackWriterTest, DeliveredFormatOtherThanTheFilesIsConverted) {
    struct Case {
        AudioFormat delivered, file;
    };
    // The pairs cover raising and lowering the rate, dropping a channel, adding one, and changing
    // both at once.
    const std::vector<Case> cases = {
        {{44100, 1}, {48000, 1}}, {{48000, 1}, {16000, 1}}, {{32000, 2}, {44100, 2}},
        {{48000, 2}, {48000, 1}}, {{22050, 2}, {48000, 1}}, {{96000, 1}, {44100, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delivered.sampleRate) + "/" + std::to_string(c.delivered.channels) +
                     " -> " + std::to_string(c.file.sampleRate) + "/" + std::to_string(c.file.channels));
        // Every round uses this path, so open() has to start the file afresh for the length and
        // format checks to hold.
        const auto path = folder / "converted.wav";
        AudioTrackWriter writer(path, {"microphone", "microphone_degraded: "}, log);
        writer.open(c.file);
        submitInPieces(writer, tone(440, 2.0, c.delivered), c.delivered);
        writer.close();

        const auto file = WavFileContents::read(path);
        EXPECT_EQ(file.sampleRate, c.file.sampleRate);
        EXPECT_EQ(file.channels, c.file.channels);
        // Each input frame is used once: the length follows the clock, not the piece count.
        EXPECT_NEAR(file.durationSeconds(), 2.0, 0.01);
        // Leaves out 0.2 s at either end, so that edge effects of the rate conversion don't
        // disturb the measurements. The level also tells keeping the first channel from mixing:
        // averaging 0.5 and 0.25 would give an RMS near 0.265 instead of 0.354.
        const auto first = file.channel(0, 0.2, 1.8);
        EXPECT_NEAR(test::toneFrequency(first, file.sampleRate), 440, 1);
        // The first channel is kept when channels are dropped; no duplicated or lost pieces
        // would keep the level this steady.
        EXPECT_NEAR(test::rms(first), 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST_F(AudioTrackWriterTest, FailedWriteIsReportedOnceAndMarksTheTrack) {
    const struct {
        const char* file;
        // The first label names the track in sentences, the second is the prefix that its warning
        // starts with.
        AudioTrackWriter::Labels labels;
        AudioFormat format;
        const char* warning;
        const char* logLine;
    } cases[] = {
        {"mic.wav",
         {"microphone", "microphone_degraded: "},
         {48000, 1},
         "microphone_degraded: microphone audio could not be written to mic.wav: ",
         "[ERROR] [Recording] Failed to write microphone audio to "},
        {"system.wav",
         {"system audio", "system_audio_degraded: "},
         {48000, 2},
         "system_audio_degraded: system audio could not be written to system.wav: ",
         "[ERROR] [Recording] Failed to write system audio to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each round checks that its error is the last line of the log, so the previous round's
        // lines are removed first.
        std::filesystem::remove(logs.path() / "app.log");
        const AudioFormat format = c.format;
        AudioTrackWriter writer(folder / c.file, c.labels, log);
        writer.open(format);

        // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // By default this signal ends the process. Ignored, it lets the write return an error
        // instead.
        auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, which lets the old value
        // be restored without extra rights.
        rlimit limited = old;
        // 204800 bytes hold a little over one second of mono float audio at 48000 Hz, or about
        // half a second of stereo, so writing fails partway through the three seconds.
        limited.rlim_cur = 200 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        submitInPieces(writer, tone(440, 3.0, format), format);  // at least 576 KB
        // The wait has to come before the limit is lifted, or pieces still queued could be written
        // successfully.
        ASSERT_TRUE(writer.hasOpenFile());                       // a queue barrier
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);

        EXPECT_LT(writer.framesWritten(), 3 * 48000) << "frames that did not reach the disk are not counted";
        const auto warning = writer.writeWarning();
        ASSERT_TRUE(warning.has_value());
        // Finding the text at position 0 means the warning starts with it. What follows is the
        // error's own text, which is not pinned down here.
        EXPECT_EQ(warning->rfind(c.warning, 0), 0u) << *warning;
        const std::string logText = readLog(logs);
        const auto first = logText.find(c.logLine);
        ASSERT_NE(first, std::string::npos) << logText;
        EXPECT_NE(logText.find("The track is marked degraded.", first), std::string::npos) << logText;
        // The first line break after the error is also the last character of the log, so no second
        // report follows.
        EXPECT_EQ(logText.find("\n", first), logText.size() - 1) << "reported once only:\n" << logText;

        // Once space is back the track goes on.
        const std::int64_t before = writer.framesWritten();
        // Half a second adds exactly 24000 frames to the earlier count; the lost ones are not made
        // up for.
        submitInPieces(writer, tone(440, 0.5, format), format);
        writer.close();
        EXPECT_EQ(writer.framesWritten(), before + 24000);
    }
}

// What a crash leaves: a header at most half a second behind the audio, which the repair
// brings up to every whole frame in the file; a file closed properly is left as it is. The
// file is private and its descriptor is not inherited by tools started meanwhile.
TEST_F(AudioTrackWriterTest, CrashLeavesAHeaderCloseBehindThatTheRepairCatchesUp) {
    const AudioFormat format{44100, 1};
    AudioTrackWriter writer(folder / "mic.wav", {"microphone", "microphone_degraded: "}, log);
    writer.open(format);
    submitInPieces(writer, tone(440, 2.9, format), format);  // the header last covered 2.5 s
    ASSERT_TRUE(writer.hasOpenFile());

    struct stat st {};
    ASSERT_EQ(::stat((folder / "mic.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int descriptorsOnTheFile = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can be gone by the time its link is read. The error code keeps that from
        // throwing, and the empty path it yields matches nothing.
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != folder / "mic.wav") continue;
        ++descriptorsOnTheFile;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // Also keeps the loop above from passing merely because no descriptor matched.
    EXPECT_EQ(descriptorsOnTheFile, 1);

    std::filesystem::copy_file(folder / "mic.wav", folder / "crash.wav");
    // A mono float frame takes four bytes, so cutting two tears the last one: of 127890 frames,
    // 127889 remain whole.
    std::filesystem::resize_file(folder / "crash.wav", std::filesystem::file_size(folder / "crash.wav") - 2);
    EXPECT_GE(WavFileContents::read(folder / "crash.wav").durationSeconds(), 2.5);
    EXPECT_TRUE(WavFileWriter::repairHeader(folder / "crash.wav"));
    const auto repaired = WavFileContents::read(folder / "crash.wav");
    EXPECT_EQ(repaired.frames, 29 * 4410 - 1) << "every whole frame, the torn one left out";
    EXPECT_FALSE(WavFileWriter::repairHeader(folder / "crash.wav")) << "a second repair changes nothing";

    writer.close();
    const auto closedSize = std::filesystem::file_size(folder / "mic.wav");
    EXPECT_FALSE(WavFileWriter::repairHeader(folder / "mic.wav"));
    EXPECT_EQ(std::filesystem::file_size(folder / "mic.wav"), closedSize);
    EXPECT_EQ(WavFileContents::read(folder / "mic.wav").frames, 29 * 4410);

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // repair opens it. A file of another kind is declined with false, whereas a missing one
    // throws.
    std::ofstream(folder / "not-audio.wav") << "plain text, not a RIFF file";
    EXPECT_FALSE(WavFileWriter::repairHeader(folder / "not-audio.wav"));
    EXPECT_THROW(WavFileWriter::repairHeader(folder / "missing.wav"), WavFileError);
}

}  // namespace
}  // namespace corvane
