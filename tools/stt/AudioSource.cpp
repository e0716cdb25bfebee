/*
 * Turns an audio file into blocks of 16-bit mono samples at the output rate. The constructor opens
 * the file, picks the integer or float read path and starts a sox rate effect when the file's rate
 * differs. Each next() call then does one read: frames are averaged to mono in sox's 32-bit
 * samples, resampled if needed and rounded to 16 bits last. After the short read that marks the
 * end, one more call drains the resampler. Read position and resampler history live in Impl, so a
 * source delivers its recording once.
 */
#include "AudioSource.hpp"

#include <sndfile.h>
#include <sox.h>

#include <cmath>
#include <mutex>
#include <string>

#include "core/common/SndFile.hpp"

namespace corvane::stt {
namespace {

// Also sizes the read buffers and marks the end: next() takes a shorter read as the last one.
constexpr sf_count_t kFramesPerRead = 8192;

// The resampler and the sample conversions are sox's own, so a recording reaches the
// recogniser sample for sample as `sox <file> -r 16000 -c 1 -b 16` (no dither) hands it to any
// other decoder: another resampler differs in one sample of a thousand by a step, and that
// alone moves words.
void initialiseSox() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sox_init() != SOX_SUCCESS) throw AudioError("cannot initialise the resampler");
        // Its warnings (clipping counts) are no concern of a transcript's log.
        sox_get_globals()->verbosity = 0;
    });
}

// Frees the effect also when the constructor throws halfway, since Impl is already owned by then.
struct RateEffect {
    sox_effect_t* effect = nullptr;
    ~RateEffect() {
        if (effect) sox_delete_effect(effect);
    }
};

}  // namespace

struct AudioSource::Impl {
    SndFile file;
    SF_INFO info{};
    bool floating = false;
    bool doublePrecision = false;
    RateEffect rate;
    std::vector<int> integers;
    std::vector<double> reals;
    std::vector<sox_sample_t> mono;
    std::vector<sox_sample_t> resampled;
    // Set by a short read; `finished` follows one call later, once the resampler has been drained.
    bool inputDone = false;
    bool finished = false;
    std::string path;

    // Appends to `out`, because one block may take several rounds of the resampler. The sox macro
    // rounds to the nearest step and clips at the top: 98304 (1.5 steps of 65536) becomes 2.
    void convert(const sox_sample_t* samples, std::size_t count, std::vector<std::int16_t>& out) {
        SOX_SAMPLE_LOCALS;
        sox_uint64_t clips = 0;
        out.reserve(out.size() + count);
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(static_cast<std::int16_t>(SOX_SAMPLE_TO_SIGNED_16BIT(samples[i], clips)));
        }
    }

    // Runs `count` mono samples through the resampler into `out`.
    void resample(const sox_sample_t* samples, std::size_t count, std::vector<std::int16_t>& out) {
        std::size_t consumed = 0;
        while (consumed < count) {
            // Both counts go in as what is available and come back as what was used, so a call may
            // take part of the input, or none while it hands out earlier output.
            std::size_t taken = count - consumed;
            std::size_t given = resampled.size();
            if (rate.effect->handler.flow(rate.effect, samples + consumed, resampled.data(), &taken,
                                          &given) != SOX_SUCCESS) {
                throw AudioError("resampling failed for '" + path + "'");
            }
            convert(resampled.data(), given, out);
            consumed += taken;
            // With no input taken and no output given, the loop would repeat forever.
            if (taken == 0 && given == 0) throw AudioError("resampling stalled for '" + path + "'");
        }
    }

    // Takes what the resampler still holds.
    void drain(std::vector<std::int16_t>& out) {
        for (;;) {
            std::size_t given = resampled.size();
            const int status = rate.effect->handler.drain(rate.effect, resampled.data(), &given);
            convert(resampled.data(), given, out);
            if (status != SOX_SUCCESS || given == 0) return;
        }
    }

    // Reads up to kFramesPerRead frames into `mono`, channels averaged; the count read.
    sf_count_t readMono() {
        const int channels = info.channels;
        sf_count_t frames = 0;
        SOX_SAMPLE_LOCALS;
        sox_uint64_t clips = 0;
        if (floating) {
            frames = sf_readf_double(file.get(), reals.data(), kFramesPerRead);
        } else {
            frames = sf_readf_int(file.get(), integers.data(), kFramesPerRead);
        }
        // A damaged file can give a short count with an error set; unchecked, it would pass for
        // the end of the recording.
        if (frames < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR) {
            throw AudioError("cannot read audio file '" + path + "': " + sf_strerror(file.get()));
        }
        for (sf_count_t f = 0; f < frames; ++f) {
            // 64 bits wide, as two full-scale channels already overflow an int.
            std::int64_t sum = 0;
            for (int c = 0; c < channels; ++c) {
                const auto at = static_cast<std::size_t>(f * channels + c);
                if (!floating) {
                    sum += integers[at];
                } else if (doublePrecision) {
                    sum += SOX_FLOAT_64BIT_TO_SAMPLE(reals[at], clips);
                } else {
                    sum += SOX_FLOAT_32BIT_TO_SAMPLE(reals[at], clips);
                }
            }
            // Averaging before the cut to 16 bits keeps half steps: 16-bit values 3 and 4 are read
            // as 196608 and 262144, average 229376, and convert() rounds that 3.5 to 4.
            mono[static_cast<std::size_t>(f)] =
                static_cast<sox_sample_t>(std::llround(static_cast<double>(sum) / channels));
        }
        return frames;
    }
};

AudioSource::AudioSource(const std::filesystem::path& path) : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    d.path = path.string();
    d.file = SndFile::open(path, SFM_READ, d.info);
    if (!d.file) throw AudioError("cannot read audio file '" + d.path + "': " + sf_strerror(nullptr));
    // Both are divisors later, in readMono() and length().
    if (d.info.channels < 1 || d.info.samplerate < 1) {
        throw AudioError("audio file '" + d.path + "' has no channels or no sample rate");
    }
    // Below this no speech is left to hear, and the resampler's buffers grow with the ratio.
    if (d.info.samplerate < static_cast<int>(minimumSampleRate)) {
        throw AudioError("audio file '" + d.path + "' has a sample rate of " +
                         std::to_string(d.info.samplerate) + " Hz; the least accepted is " +
                         std::to_string(static_cast<int>(minimumSampleRate)) + " Hz");
    }
    // Integer samples are read left-justified in 32 bits, as sox holds them; float samples
    // are converted as sox converts them.
    const int encoding = d.info.format & SF_FORMAT_SUBMASK;
    d.floating = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
    d.doublePrecision = encoding == SF_FORMAT_DOUBLE;
    const auto values = static_cast<std::size_t>(kFramesPerRead * d.info.channels);
    (d.floating ? d.reals.resize(values) : d.integers.resize(values));
    d.mono.resize(static_cast<std::size_t>(kFramesPerRead));
    // At the output rate the effect stays null, which next() takes as the sign to convert
    // directly.
    if (d.info.samplerate != static_cast<int>(outputSampleRate)) {
        initialiseSox();
        d.rate.effect = sox_create_effect(sox_find_effect("rate"));
        if (!d.rate.effect || sox_effect_options(d.rate.effect, 0, nullptr) != SOX_SUCCESS) {
            throw AudioError("cannot create the resampler");
        }
        d.rate.effect->global_info = sox_get_effects_globals();
        d.rate.effect->in_signal =
            sox_signalinfo_t{static_cast<double>(d.info.samplerate), 1, 32, 0, nullptr};
        d.rate.effect->out_signal = sox_signalinfo_t{outputSampleRate, 1, 32, 0, nullptr};
        d.rate.effect->flows = 1;
        // The effect is set up from the two rates, so both signals must be filled in before it
        // starts.
        if (d.rate.effect->handler.start(d.rate.effect) != SOX_SUCCESS) {
            throw AudioError("cannot create the resampler");
        }
        // Room for 16384 samples, about what one read gives at 8000 Hz; at 4000 Hz a read makes
        // twice that, and the rest waits in the effect for later calls.
        d.resampled.resize(static_cast<std::size_t>(kFramesPerRead) * 2);
    }
}

AudioSource::~AudioSource() = default;

std::int64_t AudioSource::frameCount() const {
    return static_cast<std::int64_t>(impl_->info.frames);
}

std::int64_t AudioSource::length() const {
    return static_cast<std::int64_t>(static_cast<double>(impl_->info.frames) * outputSampleRate /
                                     impl_->info.samplerate);
}

bool AudioSource::next(std::vector<std::int16_t>& block) {
    block.clear();
    auto& d = *impl_;
    if (d.finished) return false;
    if (d.inputDone) {
        if (d.rate.effect) d.drain(block);
        d.finished = true;
        return !block.empty();
    }
    const sf_count_t frames = d.readMono();
    // A 16 kHz file of exactly 16384 frames gives two full blocks, then a read of no frames that
    // sets this and returns true with an empty block; the call after that returns false.
    if (frames < kFramesPerRead) d.inputDone = true;
    const auto count = static_cast<std::size_t>(frames);
    if (d.rate.effect) {
        if (count > 0) d.resample(d.mono.data(), count, block);
    } else {
        d.convert(d.mono.data(), count, block);
    }
    return true;
}

}  // namespace corvane::stt
