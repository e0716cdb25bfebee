#include "AudioSource.hpp"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/common/SndFile.hpp"

namespace corvane::stt {
namespace {

constexpr sf_count_t kFramesPerRead = 8192;

// libsndfile reads 16-bit samples as n / 32768, so this gives them back unchanged.
std::int16_t toPCM16(float sample) {
    const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace

struct AudioSource::Impl {
    SndFile file;
    SF_INFO info{};
    soxr_t resampler = nullptr;
    std::vector<float> interleaved;
    std::vector<float> mono;
    std::vector<float> resampled;
    bool inputDone = false;
    bool finished = false;
    std::string path;

    ~Impl() {
        if (resampler) soxr_delete(resampler);
    }

    void convert(const float* samples, std::size_t count, std::vector<std::int16_t>& out) {
        out.reserve(out.size() + count);
        for (std::size_t i = 0; i < count; ++i) out.push_back(toPCM16(samples[i]));
    }

    // Runs `count` mono samples (none: flush) through the resampler into `out`.
    void resample(const float* samples, std::size_t count, std::vector<std::int16_t>& out) {
        const double ratio = outputSampleRate / info.samplerate;
        resampled.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio)) + 1024);
        std::size_t consumed = 0;
        for (;;) {
            std::size_t inDone = 0, outDone = 0;
            const soxr_error_t error =
                soxr_process(resampler, samples ? samples + consumed : nullptr, count - consumed, &inDone,
                             resampled.data(), resampled.size(), &outDone);
            if (error) throw AudioError("resampling failed for '" + path + "': " + error);
            convert(resampled.data(), outDone, out);
            consumed += inDone;
            // Feeding: done when all input is taken. Flushing: done when nothing more comes.
            if (samples ? consumed >= count : outDone == 0) return;
        }
    }
};

AudioSource::AudioSource(const std::filesystem::path& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path.string();
    impl_->file = SndFile::open(path, SFM_READ, impl_->info);
    if (!impl_->file) {
        throw AudioError("cannot read audio file '" + impl_->path + "': " + sf_strerror(nullptr));
    }
    if (impl_->info.channels < 1 || impl_->info.samplerate < 1) {
        throw AudioError("audio file '" + impl_->path + "' has no channels or no sample rate");
    }
    // Below this no speech is left to hear, and the resampler's buffers grow with the ratio.
    if (impl_->info.samplerate < static_cast<int>(minimumSampleRate)) {
        throw AudioError("audio file '" + impl_->path + "' has a sample rate of " +
                         std::to_string(impl_->info.samplerate) + " Hz; the least accepted is " +
                         std::to_string(static_cast<int>(minimumSampleRate)) + " Hz");
    }
    // Integer files read as floats in [-1, 1], whatever their width.
    sf_command(impl_->file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    if (impl_->info.samplerate != static_cast<int>(outputSampleRate)) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        impl_->resampler =
            soxr_create(impl_->info.samplerate, outputSampleRate, 1, &error, &io, &quality, nullptr);
        if (!impl_->resampler)
            throw AudioError(std::string("cannot create resampler: ") + (error ? error : "unknown"));
    }
    impl_->interleaved.resize(static_cast<std::size_t>(kFramesPerRead * impl_->info.channels));
    impl_->mono.resize(static_cast<std::size_t>(kFramesPerRead));
}

AudioSource::~AudioSource() = default;

std::int64_t AudioSource::length() const {
    return static_cast<std::int64_t>(static_cast<double>(impl_->info.frames) * outputSampleRate /
                                     impl_->info.samplerate);
}

bool AudioSource::next(std::vector<std::int16_t>& block) {
    block.clear();
    auto& d = *impl_;
    if (d.finished) return false;
    if (d.inputDone) {
        if (d.resampler) d.resample(nullptr, 0, block);
        d.finished = true;
        return !block.empty();
    }
    const sf_count_t frames = sf_readf_float(d.file.get(), d.interleaved.data(), kFramesPerRead);
    if (frames < 0 || sf_error(d.file.get()) != SF_ERR_NO_ERROR) {
        throw AudioError("cannot read audio file '" + d.path + "': " + sf_strerror(d.file.get()));
    }
    if (frames < kFramesPerRead) d.inputDone = true;
    const int channels = d.info.channels;
    for (sf_count_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += d.interleaved[static_cast<std::size_t>(f * channels + c)];
        d.mono[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels);
    }
    if (d.resampler) {
        if (frames > 0) d.resample(d.mono.data(), static_cast<std::size_t>(frames), block);
    } else {
        d.convert(d.mono.data(), static_cast<std::size_t>(frames), block);
    }
    return true;
}

}  // namespace corvane::stt
