#pragma once
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/common/SndFile.hpp"

namespace corvane::test {

// Writes a float32 WAV whose sample at (frame, channel) is `sample(frame, channel)`, a chunk at
// a time so that long fixtures stay cheap in memory.
inline void writeWav(const std::filesystem::path& file, int sampleRate, int channels, long long frames,
                     const std::function<float(long long frame, int channel)>& sample) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const auto handle = SndFile::open(file, SFM_WRITE, info);
    if (!handle) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> buffer;
    constexpr long long kChunk = 65'536;
    for (long long start = 0; start < frames; start += kChunk) {
        const long long count = std::min(kChunk, frames - start);
        buffer.assign(static_cast<std::size_t>(count * channels), 0.0F);
        for (long long f = 0; f < count; ++f) {
            for (int c = 0; c < channels; ++c)
                buffer[static_cast<std::size_t>(f * channels + c)] = sample(start + f, c);
        }
        sf_writef_float(handle.get(), buffer.data(), count);
    }
}

inline void writeSilence(const std::filesystem::path& file, double seconds, int sampleRate = 8000,
                         int channels = 1) {
    writeWav(file, sampleRate, channels, std::llround(seconds * sampleRate),
             [](long long, int) { return 0.0F; });
}

// A 440 Hz tone; the phase offset keeps the examined frames (one per 5 ms) off its zero crossings.
inline void writeTone(const std::filesystem::path& file, double seconds, float amplitude = 0.5F,
                      int sampleRate = 8000, int channels = 1) {
    writeWav(file, sampleRate, channels, std::llround(seconds * sampleRate), [=](long long frame, int) {
        return amplitude *
               static_cast<float>(std::sin(0.3 + 2 * M_PI * 440.0 * static_cast<double>(frame) / sampleRate));
    });
}

}  // namespace corvane::test
