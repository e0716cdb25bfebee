// What the stt tool's audio reader hands the recogniser.
#include "AudioSource.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "core/common/SndFile.hpp"
#include "support/TempDir.hpp"

namespace corvane::stt {
namespace {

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
    std::vector<std::int16_t> read, block;
    while (source.next(block)) read.insert(read.end(), block.begin(), block.end());
    EXPECT_EQ(read, samples);
}

}  // namespace
}  // namespace corvane::stt
