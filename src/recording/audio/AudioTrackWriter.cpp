/*
 * Writes one track's samples to a WAV file, converting buffers that arrive in another format than
 * the file's. The file and the converter have no lock of their own and are used only in blocks run
 * on queue_, while the warning has a mutex so that it can be read without the queue. A file is
 * opened at once, or by the first buffer, whose format it then takes. Frames held back by a
 * converter are flushed before anything else is written, which keeps the track in order and its
 * frame count right.
 */
#include "recording/audio/AudioTrackWriter.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/logging/LoggingService.hpp"
#include "recording/EmbeddedRecorderError.hpp"

namespace corvane {

namespace {

constexpr const char* kLogComponent = "Recording";

}  // namespace

AudioTrackWriter::AudioTrackWriter(std::filesystem::path outputPath, Labels labels, LoggingService& log)
    : outputPath_(std::move(outputPath)), labels_(std::move(labels)), log_(log) {}

AudioTrackWriter::~AudioTrackWriter() {
    close();
}

// The old file is released before the new one is created, since both use the same path. Frames
// still in the converter are dropped, not flushed. If creation throws, the track is left without a
// file and does not wait for a first buffer.
void AudioTrackWriter::open(AudioFormat fileFormat) {
    queue_.sync([&] {
        converter_.reset();
        file_.reset();
        createOnFirstBuffer_ = false;
        file_ = std::make_unique<WavFileWriter>(outputPath_, fileFormat);
    });
}

// Has no effect on a file that is already open; it only makes a missing one wait for its format.
void AudioTrackWriter::openOnFirstBuffer() {
    queue_.sync([&] { createOnFirstBuffer_ = !file_; });
}

// Gives a track that has had no buffer yet its file, so that padSilence() has something to write
// to. The pending flag is cleared only after creation succeeded.
void AudioTrackWriter::openIfPending(AudioFormat fileFormat) {
    queue_.sync([&] {
        if (file_ || !createOnFirstBuffer_) return;
        file_ = std::make_unique<WavFileWriter>(outputPath_, fileFormat);
        createOnFirstBuffer_ = false;
    });
}

// The samples move into the task, so the caller need not keep them; the task also uses this
// writer, which must still exist when it runs.
void AudioTrackWriter::submit(std::vector<float> samples, AudioFormat format) {
    queue_.async([this, samples = std::move(samples), format] { writeOnQueue(samples, format); });
}

void AudioTrackWriter::writeOnQueue(std::span<const float> samples, AudioFormat format) {
    if (!file_ && createOnFirstBuffer_) {
        try {
            file_ = std::make_unique<WavFileWriter>(outputPath_, format);
            createOnFirstBuffer_ = false;
        } catch (const WavFileError& error) {
            // The next buffer tries again; the failure goes to standard error.
            std::fprintf(stderr, "Corvane failed to create %s file at %s: %s\n", labels_.trackName.c_str(),
                         outputPath_.c_str(), error.what());
            return;
        }
    }
    // Buffers that come before an open or after close() are dropped.
    if (!file_) return;
    const AudioFormat target = file_->format();
    if (format == target) {
        // Back in the file's own format, the converter's last frames belong before this buffer.
        if (converter_) flushConverter();
        writeFrames(samples.data(), static_cast<std::int64_t>(samples.size()) / target.channels);
        return;
    }
    try {
        if (!converter_ || converter_->input() != format) {
            // The source's format changed again: the old converter's rest is written before the
            // new one starts.
            if (converter_) flushConverter();
            converter_ = std::make_unique<AudioFormatConverter>(format, target);
        }
        const std::vector<float> converted = converter_->convert(samples);
        writeFrames(converted.data(), static_cast<std::int64_t>(converted.size()) / target.channels);
    } catch (const EmbeddedRecorderError&) {
        // A buffer that cannot be converted is dropped; the padding at stop restores the length.
        converter_.reset();
    }
}

// Needs a converter. It is dropped even when flushing fails, because a drained one cannot carry on
// the stream; the next buffer in a foreign format makes a new one.
void AudioTrackWriter::flushConverter() {
    try {
        const std::vector<float> rest = converter_->flush();
        if (file_)
            writeFrames(rest.data(), static_cast<std::int64_t>(rest.size()) / file_->format().channels);
    } catch (const EmbeddedRecorderError&) {
    }
    converter_.reset();
}

// Needs an open file. Only successful writes are counted, so padSilence() later sees failed ones
// as missing length. The error is returned each time, though only the first is kept and logged.
std::optional<std::string> AudioTrackWriter::writeFrames(const float* samples, std::int64_t frames) {
    if (frames <= 0) return std::nullopt;
    auto error = file_->write(samples, frames);
    if (!error) {
        framesWritten_ += frames;
        return std::nullopt;
    }
    std::lock_guard lock(warningMutex_);
    if (!writeWarning_) {  // reported once; the track keeps trying with later buffers
        // "microphone audio", but "system audio" already names its audio.
        const std::string audio =
            labels_.trackName.ends_with(" audio") ? labels_.trackName : labels_.trackName + " audio";
        writeWarning_ = labels_.warningPrefix + audio + " could not be written to " +
                        outputPath_.filename().string() + ": " + *error;
        log_.log("Failed to write " + audio + " to " + outputPath_.string() + ": " + *error +
                     ". The track is marked degraded.",
                 LoggingService::LogLevel::error, kLogComponent);
    }
    return error;
}

void AudioTrackWriter::resetConversion() {
    queue_.sync([&] {
        if (converter_) flushConverter();
    });
}

// The argument is the length the whole track should reach, not the amount to add; a track that is
// already long enough stays as it is.
void AudioTrackWriter::padSilence(double seconds) {
    // Infinity and NaN have no integer value, so they must not reach the cast below.
    if (!std::isfinite(seconds) || seconds <= 0) return;
    queue_.sync([&] {
        if (!file_) return;
        // The held frames count toward the length, so they are written before the gap is measured.
        if (converter_) flushConverter();
        const AudioFormat format = file_->format();
        if (format.sampleRate <= 0) {
            throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneSilencePaddingFailed);
        }
        // Example: 10.5 seconds at 48000 Hz make 504000 frames; with 408000 written, 96000 are
        // missing and go out as two chunks of one second.
        const auto target = static_cast<std::int64_t>(std::floor(seconds * format.sampleRate));
        std::int64_t missing = target - framesWritten_.load();
        const std::int64_t chunk = format.sampleRate;
        const std::vector<float> silence(static_cast<std::size_t>(chunk * format.channels), 0.0f);
        while (missing > 0) {
            const std::int64_t frames = std::min(chunk, missing);
            if (const auto error = writeFrames(silence.data(), frames)) {
                throw WavFileError("Unable to pad " + labels_.trackName + " audio with silence: " + *error);
            }
            missing -= frames;
        }
    });
}

// Can be called again, as the destructor does after an explicit close: with nothing open it
// changes nothing.
void AudioTrackWriter::close() {
    queue_.sync([&] {
        if (converter_) flushConverter();
        file_.reset();
        createOnFirstBuffer_ = false;
    });
}

// Gives 0 without an open file, also after close(), and leaves out frames a converter still holds.
double AudioTrackWriter::secondsWritten() {
    double seconds = 0;
    queue_.sync([&] {
        if (file_ && file_->format().sampleRate > 0)
            seconds = static_cast<double>(framesWritten_.load()) / file_->format().sampleRate;
    });
    return seconds;
}

// False as well while the file waits for its first buffer.
bool AudioTrackWriter::hasOpenFile() {
    bool open = false;
    queue_.sync([&] { open = file_ != nullptr; });
    return open;
}

std::optional<std::string> AudioTrackWriter::writeWarning() const {
    std::lock_guard lock(warningMutex_);
    return writeWarning_;
}

}  // namespace corvane
