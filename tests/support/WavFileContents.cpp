/*
 * Loads an audio file into memory through libsndfile and measures it. read keeps the channels
 * interleaved, channel picks a stretch of one of them, and the free functions work on such a
 * single-channel vector. firstLoudSecond applies rms to one window after another.
 */
#include "support/WavFileContents.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane::test {

WavFileContents WavFileContents::read(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    // There is no handle to ask after a failed open; with a null one sf_strerror describes that
    // failure.
    if (handle == nullptr)
        throw std::runtime_error("cannot read " + file.string() + ": " + sf_strerror(nullptr));
    WavFileContents contents;
    contents.sampleRate = info.samplerate;
    contents.channels = info.channels;
    contents.format = info.format;
    contents.frames = info.frames;
    contents.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(handle, contents.samples.data(), info.frames);
    sf_close(handle);
    // The header's frame count only sized the buffer. The count actually read replaces it, so
    // `frames` and `samples` agree.
    contents.frames = read;
    contents.samples.resize(static_cast<std::size_t>(read * info.channels));
    return contents;
}

bool WavFileContents::isFloat32() const {
    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
}

std::vector<float> WavFileContents::channel(int index, double fromSecond, double toSecond) const {
    const auto first = static_cast<std::int64_t>(std::max(0.0, fromSecond) * sampleRate);
    // The cap keeps the product within the range of int64_t before the cast. The default end of
    // 1e9 seconds gives 4.8e13 at 48 kHz, and min then settles on the file's own length.
    const auto last = std::min(frames, static_cast<std::int64_t>(std::min(toSecond * sampleRate, 1e15)));
    std::vector<float> out;
    for (std::int64_t frame = first; frame < last; ++frame) {
        // In a stereo file, channel 1 of frame 3 is sample 3 * 2 + 1 = 7.
        out.push_back(samples[static_cast<std::size_t>(frame * channels + index)]);
    }
    return out;
}

double rms(const std::vector<float>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (const float sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double toneFrequency(const std::vector<float>& samples, int sampleRate) {
    std::int64_t firstCrossing = -1;
    std::int64_t lastCrossing = -1;
    std::int64_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (firstCrossing < 0) firstCrossing = static_cast<std::int64_t>(i);
            lastCrossing = static_cast<std::int64_t>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // N crossings enclose N - 1 whole periods. Rising crossings at samples 100, 200 and 300 at 48
    // kHz give 2 * 48000 / 200 = 480 Hz.
    return static_cast<double>(crossings - 1) * sampleRate /
           static_cast<double>(lastCrossing - firstCrossing);
}

double firstLoudSecond(const std::vector<float>& samples, int sampleRate, double threshold) {
    // At 48 kHz a window is 480 samples. Windows do not overlap, and a shorter remainder at the
    // end is not measured.
    const std::size_t window = static_cast<std::size_t>(sampleRate / 100);
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        const std::vector<float> slice(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                       samples.begin() + static_cast<std::ptrdiff_t>(start + window));
        if (rms(slice) > threshold) return static_cast<double>(start) / sampleRate;
    }
    return -1;
}

}  // namespace corvane::test
