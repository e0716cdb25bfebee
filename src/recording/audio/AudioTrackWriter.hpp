#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/audio/AudioFormat.hpp"
#include "recording/audio/AudioFormatConverter.hpp"
#include "recording/audio/SerialWorkQueue.hpp"
#include "recording/audio/WavFileWriter.hpp"

namespace corvane {

class LoggingService;

// The file side of one embedded track: its serial write queue, its WAV file, the converter for
// a delivered format that differs from the file's, and its frame count. Audio arrives from the
// server's callback thread and is written on the queue; control calls take effect after every
// buffer handed over before them. A failed write is reported once in the application log and
// leaves a degradation warning; the track goes on with the next buffer.
class AudioTrackWriter {
  public:
    struct Labels {
        std::string trackName;      ///< "microphone", "system audio"
        std::string warningPrefix;  ///< "microphone_degraded: ", "system_audio_degraded: "
    };

    AudioTrackWriter(std::filesystem::path outputPath, Labels labels, LoggingService& log);
    ~AudioTrackWriter();

    AudioTrackWriter(const AudioTrackWriter&) = delete;
    AudioTrackWriter& operator=(const AudioTrackWriter&) = delete;

    const std::filesystem::path& outputPath() const { return outputPath_; }

    // Creates (or replaces) the file now; throws WavFileError.
    void open(AudioFormat fileFormat);
    // Makes the file from the first buffer's format, as the system track does.
    void openOnFirstBuffer();
    // Makes the file now in `fileFormat` unless a buffer already made it (so a crash before
    // the first buffer still leaves the file); throws WavFileError.
    void openIfPending(AudioFormat fileFormat);
    // Queues one buffer of interleaved samples; dropped when no file is open or pending.
    void submit(std::vector<float> samples, AudioFormat format);
    // Forgets the converter so that the next buffer builds its own (a capture restart).
    void resetConversion();
    // Appends silence until the file covers `seconds`; throws on a failed write.
    void padSilence(double seconds);
    // Closes the file after every queued buffer; later buffers are dropped.
    void close();
    bool hasOpenFile();

    std::int64_t framesWritten() const { return framesWritten_.load(); }
    // Seconds the file holds once every buffer handed over so far is written; 0 without a file.
    double secondsWritten();
    void resetFramesWritten() { framesWritten_.store(0); }
    std::optional<std::string> writeWarning() const;

  private:
    void writeOnQueue(std::span<const float> samples, AudioFormat format);
    std::optional<std::string> writeFrames(const float* samples, std::int64_t frames);
    void flushConverter();

    std::filesystem::path outputPath_;
    Labels labels_;
    LoggingService& log_;

    // Confined to the queue's thread.
    std::unique_ptr<WavFileWriter> file_;
    std::unique_ptr<AudioFormatConverter> converter_;
    bool createOnFirstBuffer_ = false;

    std::atomic<std::int64_t> framesWritten_{0};
    mutable std::mutex warningMutex_;
    std::optional<std::string> writeWarning_;

    SerialWorkQueue queue_;  // last: it is joined before the state above is destroyed
};

}  // namespace corvane
