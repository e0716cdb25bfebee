#pragma once

#include <chrono>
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

// A float32 WAV file that stays playable while it grows: its header is rewritten at least every
// half second, so after a crash it lags the audio by little more than that (and
// `repairHeader` recovers even that). The file is 0600 and closed on exec. It starts as RF64 with automatic
// downgrade, so it stays a plain WAV file below 4 GiB and a recording of many hours still fits.
class WavFileWriter {
  public:
    // Creates or replaces the file; throws WavFileError.
    WavFileWriter(const std::filesystem::path& path, AudioFormat format);
    ~WavFileWriter();  // closes, writing the final header

    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    AudioFormat format() const { return format_; }

    // After a crash the header may declare fewer frames than the file holds: makes it declare
    // every whole frame up to the end of the file, so that no recorded audio is lost. A file
    // that was closed properly is left alone. Returns whether the header changed; throws
    // WavFileError when the file cannot be read or written.
    static bool repairHeader(const std::filesystem::path& path);

    // Appends interleaved frames; the error text when not all of them were written.
    std::optional<std::string> write(const float* samples, std::int64_t frames);

  private:
    SndFile file_;
    AudioFormat format_;
    std::int64_t framesSinceHeaderUpdate_ = 0;
    std::chrono::steady_clock::time_point lastHeaderUpdate_;
    static constexpr std::chrono::milliseconds kHeaderInterval{500};
};

}  // namespace corvane
