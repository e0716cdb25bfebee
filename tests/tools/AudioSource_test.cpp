// What the stt tool's audio reader hands the recogniser.
#include "AudioSource.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/common/SndFile.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane::stt {
namespace {

std::vector<std::int16_t> readAll(AudioSource& source) {
    std::vector<std::int16_t> read, block;
    while (source.next(block)) read.insert(read.end(), block.begin(), block.end());
    return read;
}

// A 16 kHz mono 16-bit file needs no conversion: the recogniser must get its samples as they
// are, the loudest included, or its words drift from a decoder reading the file directly.
TEST(AudioSource, SixteenBitSamplesAtTheRecognisersRateArriveUnchanged) {
    test::TempDir dir("audiosource");
    const auto path = dir.path() / "pcm16.wav";
    const std::vector<std::int16_t> samples = {0, 1, -1, 16385, -16385, 20000, -20001, 32767, -32768};
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    {
        SndFile file = SndFile::open(path, SFM_WRITE, info);
        ASSERT_TRUE(file);
        ASSERT_EQ(sf_write_short(file.get(), samples.data(), static_cast<sf_count_t>(samples.size())),
                  static_cast<sf_count_t>(samples.size()));
    }
    AudioSource source(path);
    EXPECT_EQ(source.length(), static_cast<std::int64_t>(samples.size()));
    EXPECT_EQ(readAll(source), samples);
}

// A recording in the recorders' format reaches the recogniser exactly as sox converts it for
// any other decoder: a resampler that differs by a step in one sample of a thousand moves
// words, so the two could not be compared.
TEST(AudioSource, RecordingsArriveAsSoxConvertsThem) {
    test::TempDir dir("audiosource");
    const auto sox = [](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"sox", "-R"});
        const auto result = test::runCommand(argv);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
    };
    const struct {
        const char* name;
        int rate;
        const char* channels;
    } cases[] = {{"48 kHz stereo", 48000, "2"}, {"44.1 kHz mono", 44100, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path recording = dir.path() / "recording.wav",
                                    converted = dir.path() / "sox.wav";
        // A sweep over the whole band under a noise bed, in the recorders' float samples.
        sox({"-n", "-r", std::to_string(c.rate), "-c", c.channels, "-e", "floating-point", "-b", "32",
             recording.string(), "synth", "4", "sine", "100-7900", "pinknoise", "mix", "vol", "0.4"});
        sox({"-D", recording.string(), "-r", "16000", "-c", "1", "-b", "16", converted.string()});
        SF_INFO info{};
        SndFile file = SndFile::open(converted, SFM_READ, info);
        ASSERT_TRUE(file);
        std::vector<std::int16_t> expected(static_cast<std::size_t>(info.frames));
        ASSERT_EQ(sf_readf_short(file.get(), expected.data(), info.frames), info.frames);

        AudioSource source(recording);
        const auto read = readAll(source);
        ASSERT_EQ(read.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < read.size(); ++i) differing += read[i] != expected[i];
        EXPECT_EQ(differing, 0u) << "of " << read.size() << " samples";
    }
}

}  // namespace
}  // namespace corvane::stt
