#pragma once
// Streams any WAV the recorders write (any rate, any channel count, integer or float) as
// 16 kHz mono 16-bit samples, the only input the recogniser takes. The file is read in
// blocks, so a meeting of hours never sits in memory whole.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::stt {

class AudioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AudioSource {
  public:
    static constexpr double outputSampleRate = 16000.0;
    // Files declaring a lower rate are refused.
    static constexpr double minimumSampleRate = 4000.0;

    // Throws AudioError when the file cannot be opened as audio.
    explicit AudioSource(const std::filesystem::path& path);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // Frames the file holds, at its own rate.
    std::int64_t frameCount() const;
    // Samples of 16 kHz audio in the whole file (the resampler may give a few more or less).
    std::int64_t length() const;

    // Replaces `block` with the next samples (possibly none while the resampler fills);
    // false once everything has been delivered. Throws AudioError on a read error.
    bool next(std::vector<std::int16_t>& block);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::stt
