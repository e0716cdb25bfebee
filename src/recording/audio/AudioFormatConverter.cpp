/*
 * Turns interleaved float buffers from one rate and channel count into another, piece by piece.
 * convert() first maps the channels and then, if the rates differ, runs the result through soxr,
 * which therefore works on the output's channel count. soxr keeps state between calls, so the
 * pieces must come in stream order, and flush() comes last to fetch what it still holds. The
 * library is bound at run time, and its absence matters only to a converter that has to change the
 * rate.
 */
#include "recording/audio/AudioFormatConverter.hpp"

#include <dlfcn.h>
#include <soxr.h>

#include <cmath>

#include "core/common/DynamicSymbol.hpp"
#include "recording/EmbeddedRecorderError.hpp"

namespace corvane {

namespace {

// Spare room in each output buffer, for frames soxr held back earlier and releases now.
constexpr std::size_t kSlackFrames = 64;
constexpr const char* kSoxrLibrary = "libsoxr.so.0";

struct SoxrFunctions {
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_delete) destroy = nullptr;
    decltype(&soxr_io_spec) ioSpec = nullptr;
    decltype(&soxr_quality_spec) qualitySpec = nullptr;
};

// The resampler (and the OpenMP runtime it brings along) is loaded on the first conversion
// only: the audio server converts for us, so a recording hardly ever needs it, and a library
// loaded at start costs every process its resident pages. Null when it cannot be loaded.
const SoxrFunctions* soxrFunctions() {
    static const SoxrFunctions* const loaded = []() -> const SoxrFunctions* {
        // The static initializer runs once even with several threads, and a failed load is
        // remembered rather than tried again. The handle is not closed, so the bound pointers stay
        // valid until the process ends.
        void* library = ::dlopen(kSoxrLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static SoxrFunctions functions;
        if (!bindSymbol(library, "soxr_create", functions.create) ||
            !bindSymbol(library, "soxr_process", functions.process) ||
            !bindSymbol(library, "soxr_delete", functions.destroy) ||
            !bindSymbol(library, "soxr_io_spec", functions.ioSpec) ||
            !bindSymbol(library, "soxr_quality_spec", functions.qualitySpec)) {
            return nullptr;
        }
        return &functions;
    }();
    return loaded;
}

}  // namespace

void AudioFormatConverter::SoxrDeleter::operator()(soxr* resampler) const {
    soxrFunctions()->destroy(resampler);  // a resampler exists only once the library loaded
}

AudioFormatConverter::AudioFormatConverter(AudioFormat input, AudioFormat output)
    : input_(input), output_(output) {
    // The rates and channel counts are divisors further down, so zero or negative ones are refused
    // before use.
    if (input.sampleRate <= 0 || output.sampleRate <= 0 || input.channels <= 0 || output.channels <= 0) {
        throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneFormatConversionFailed);
    }
    // With equal rates no resampler is made, and convert() and flush() take its absence as
    // "channels only".
    if (input.sampleRate == output.sampleRate) return;
    const SoxrFunctions* soxr = soxrFunctions();
    if (soxr == nullptr) {
        throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneFormatConversionFailed);
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr->ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr->qualitySpec(SOXR_HQ, 0);
    resampler_.reset(soxr->create(input.sampleRate, output.sampleRate, static_cast<unsigned>(output.channels),
                                  &error, &io, &quality, nullptr));
    // soxr reports failure through the error or a null result. A resampler that was made all the
    // same is released, because the member is destroyed when the constructor throws.
    if (error != nullptr || !resampler_) {
        throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneFormatConversionFailed);
    }
}

AudioFormatConverter::~AudioFormatConverter() = default;

std::vector<float> AudioFormatConverter::remapChannels(std::span<const float> samples) const {
    const auto inChannels = static_cast<std::size_t>(input_.channels);
    const auto outChannels = static_cast<std::size_t>(output_.channels);
    // Samples that do not fill a whole frame at the end are left out.
    const std::size_t frames = samples.size() / inChannels;
    std::vector<float> out(frames * outChannels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Example: mono to stereo reads channel 0 twice, and stereo to four channels gives 0, 1,
        // 0, 1.
        for (std::size_t channel = 0; channel < outChannels; ++channel) {
            // Fewer channels keep the first ones (a mono file takes the first channel); more
            // channels repeat the input's.
            out[frame * outChannels + channel] = samples[frame * inChannels + channel % inChannels];
        }
    }
    return out;
}

// Calls soxr until the input is used up and a pass leaves room in its buffer. A completely filled
// buffer may mean that more output is waiting, so another pass follows.
std::vector<float> AudioFormatConverter::resample(const float* samples, std::size_t frames, bool endOfInput) {
    if (frames == 0 && !endOfInput) return {};
    const auto channels = static_cast<std::size_t>(output_.channels);
    const double ratio = static_cast<double>(output_.sampleRate) / input_.sampleRate;
    std::vector<float> out;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t remaining = frames - consumed;
        // Example: 480 frames from 24000 to 48000 Hz give 480 * 2 + 64 = 1024 frames of room. At
        // the end of the stream nothing remains, so each pass offers 64 frames; 100 held frames
        // come out as 64 and then 36.
        const auto capacity =
            static_cast<std::size_t>(std::ceil(static_cast<double>(remaining) * ratio)) + kSlackFrames;
        const std::size_t before = out.size();
        out.resize(before + capacity * channels);
        std::size_t used = 0;
        std::size_t produced = 0;
        // A null input tells soxr that the stream ends and its delay line is to be drained.
        const float* in = endOfInput ? nullptr : samples + consumed * channels;
        const soxr_error_t error = soxrFunctions()->process(resampler_.get(), in, remaining, &used,
                                                            out.data() + before, capacity, &produced);
        // Cuts the buffer back to what was produced, so the next pass appends without a gap of
        // zeros.
        out.resize(before + produced * channels);
        if (error != nullptr) {
            throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneFormatConversionFailed);
        }
        consumed += used;
        if (consumed >= frames && produced < capacity) return out;
    }
}

std::vector<float> AudioFormatConverter::convert(std::span<const float> samples) {
    std::vector<float> remapped = input_.channels == output_.channels
                                      ? std::vector<float>(samples.begin(), samples.end())
                                      : remapChannels(samples);
    if (!resampler_) return remapped;
    const std::size_t frames = remapped.size() / static_cast<std::size_t>(output_.channels);
    return resample(remapped.data(), frames, false);
}

// The end of input is final for this resampler; AudioTrackWriter drops the converter right after
// the call.
std::vector<float> AudioFormatConverter::flush() {
    if (!resampler_) return {};
    return resample(nullptr, 0, true);
}

}  // namespace corvane
