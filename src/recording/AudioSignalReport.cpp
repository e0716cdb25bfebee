/*
 * Measures a sound file by looking at it sparsely. Both functions open the file through the same
 * helper and give no value when it does not open or its header shows no usable length. The report
 * then reads chunk by chunk into one buffer, examines one frame per window and carries its sums
 * from chunk to chunk, turning them into seconds and a ratio only at the end.
 */
#include "recording/AudioSignalReport.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/common/SndFile.hpp"

namespace corvane {
namespace {

constexpr float kSoundThreshold = 0.015F;
constexpr std::int64_t kMaximumChunkFrames = 48'000;

SndFile openForReading(const std::filesystem::path& file, SF_INFO& info) {
    // libsndfile expects the format field to be zero when it opens a file for reading.
    info = SF_INFO{};
    return SndFile::open(file, SFM_READ, info);
}

}  // namespace

std::optional<double> audioDurationIfReadable(const std::filesystem::path& file) {
    SF_INFO info;
    const auto handle = openForReading(file, info);
    if (!handle || info.samplerate <= 0) return std::nullopt;
    const double duration = static_cast<double>(info.frames) / info.samplerate;
    if (!std::isfinite(duration) || duration <= 0) return std::nullopt;
    return duration;
}

std::optional<AudioSignalReport> audioSignalReport(const std::filesystem::path& file) {
    SF_INFO info;
    const auto handle = openForReading(file, info);
    if (!handle || info.samplerate <= 0 || info.channels <= 0) return std::nullopt;
    if (info.frames <= 0) return std::nullopt;

    const std::int64_t sampleRate = info.samplerate;
    // 240 frames at 48,000 Hz. Below 200 Hz the division gives 0, and the lower bound of 1 keeps
    // the window loop advancing.
    const std::int64_t window = std::max<std::int64_t>(1, sampleRate / 200);
    const std::int64_t chunk = std::min(kMaximumChunkFrames, std::max(sampleRate, window));
    const auto channels = static_cast<std::size_t>(info.channels);

    std::vector<float> samples;
    try {
        samples.resize(static_cast<std::size_t>(chunk) * channels);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    std::int64_t totalFrames = 0;
    std::int64_t activeFrames = 0;
    std::int64_t quietRun = 0;
    std::int64_t longestQuietRun = 0;
    float peak = 0;
    std::int64_t position = 0;
    while (position < info.frames) {
        const sf_count_t received = sf_readf_float(handle.get(), samples.data(), chunk);
        if (received < 0 || sf_error(handle.get()) != SF_ERR_NO_ERROR) return std::nullopt;
        // A file that ends before the header's frame count leaves the loop here, and what was read
        // until then is still measured.
        if (received == 0) break;
        position += received;
        // Windows restart at every chunk, and each counts whole even when the chunk ends
        // inside it; the quiet run carries across chunks.
        for (std::int64_t start = 0; start < received; start += window) {
            const float* frame = samples.data() + static_cast<std::size_t>(start) * channels;
            float magnitude = 0;
            // The loudest channel decides, so sound in one channel alone makes the window active.
            for (std::size_t c = 0; c < channels; ++c) magnitude = std::max(magnitude, std::fabs(frame[c]));
            // Both sums grow by whole windows, so the ratio stays between 0 and 1: 50 active
            // windows of 200 give 0.25.
            totalFrames += window;
            peak = std::max(peak, magnitude);
            if (magnitude >= kSoundThreshold) {
                activeFrames += window;
                longestQuietRun = std::max(longestQuietRun, quietRun);
                quietRun = 0;
            } else {
                quietRun += window;
            }
        }
    }
    if (totalFrames == 0) return std::nullopt;
    // A quiet run that lasts to the end was not closed by a loud window, so it is compared here.
    longestQuietRun = std::max(longestQuietRun, quietRun);

    const double rate = static_cast<double>(sampleRate);
    return AudioSignalReport{
        .duration = static_cast<double>(info.frames) / rate,
        .peak = static_cast<double>(peak),
        .activeRatio = static_cast<double>(activeFrames) / static_cast<double>(totalFrames),
        .longestQuiet = static_cast<double>(longestQuietRun) / rate,
    };
}

}  // namespace corvane
