#pragma once

#include <memory>
#include <span>
#include <vector>

#include "recording/audio/AudioFormat.hpp"

struct soxr;

namespace corvane {

// Streaming conversion between two interleaved float formats, for the rare case that the
// server delivers another format than the track file holds. Every input frame is consumed
// exactly once and the output grows with the rate ratio, whatever the two rates are.
class AudioFormatConverter {
  public:
    // Throws EmbeddedRecorderError(microphoneFormatConversionFailed) when no resampler can be made.
    AudioFormatConverter(AudioFormat input, AudioFormat output);
    ~AudioFormatConverter();

    AudioFormatConverter(const AudioFormatConverter&) = delete;
    AudioFormatConverter& operator=(const AudioFormatConverter&) = delete;

    AudioFormat input() const { return input_; }
    AudioFormat output() const { return output_; }

    // Converts the next piece of the stream; the resampler's delay keeps a few frames back.
    std::vector<float> convert(std::span<const float> samples);
    // The frames still held back, at the end of the stream.
    std::vector<float> flush();

  private:
    std::vector<float> remapChannels(std::span<const float> samples) const;
    std::vector<float> resample(const float* samples, std::size_t frames, bool endOfInput);

    AudioFormat input_;
    AudioFormat output_;
    struct SoxrDeleter {
        void operator()(soxr* resampler) const;
    };
    std::unique_ptr<soxr, SoxrDeleter> resampler_;  // none when only the channels differ
};

}  // namespace corvane
