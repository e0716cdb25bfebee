#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

// A WAV file read back whole through libsndfile, with the measures the recording tests check.
struct WavFileContents {
    int sampleRate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's SF_FORMAT_* bits
    std::int64_t frames = 0;
    std::vector<float> samples;  // interleaved

    // Throws when the file cannot be read as audio.
    static WavFileContents read(const std::filesystem::path& file);

    bool isFloat32() const;
    double durationSeconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
    // One channel of the frames in [fromSecond, toSecond).
    std::vector<float> channel(int index, double fromSecond = 0, double toSecond = 1e9) const;
};

// Root mean square of the samples.
double rms(const std::vector<float>& samples);
// The frequency of a clean tone, from its rising zero crossings.
double toneFrequency(const std::vector<float>& samples, int sampleRate);
// The first second (in steps of 10 ms) from which the signal's RMS exceeds `threshold`, or -1.
double firstLoudSecond(const std::vector<float>& samples, int sampleRate, double threshold = 0.05);

}  // namespace corvane::test
