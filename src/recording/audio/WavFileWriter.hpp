#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/common/Error.hpp"
#include "core/common/SndFile.hpp"
#include "recording/audio/AudioFormat.hpp"

namespace corvane {

class WavFileError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

/// A float32 WAV file that stays playable while it grows: its header is rewritten at least once
/// per second of audio, so a crash loses at most that second. It starts as RF64 with automatic
/// downgrade, so it stays a plain WAV file below 4 GiB and a recording of many hours still fits.
class WavFileWriter {
  public:
    /// Creates or replaces the file; throws WavFileError.
    WavFileWriter(const std::filesystem::path& path, AudioFormat format);
    ~WavFileWriter();  // closes, writing the final header

    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    AudioFormat format() const { return format_; }

    /// Appends interleaved frames; the error text when not all of them were written.
    std::optional<std::string> write(const float* samples, std::int64_t frames);

  private:
    SndFile file_;
    AudioFormat format_;
    std::int64_t framesSinceHeaderUpdate_ = 0;
};

}  // namespace corvane
