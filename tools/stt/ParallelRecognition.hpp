#pragma once
// One recogniser decodes about eight times real time on one core. A long recording is cut at
// its pauses into pieces that several recognisers (one per thread, at most one per core)
// decode at once; the blocks come back in time order.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ModelFolder.hpp"
#include "Recognizer.hpp"

namespace corvane::stt {

// Cuts 16 kHz mono audio at pauses: a piece ends 0.65 s into the first stretch of at least a
// second of quiet after it has run twenty seconds. Without such a pause it runs on, so no word
// is ever split.
class PauseCutter {
  public:
    static constexpr std::size_t samplesPerFrame = Recognizer::sampleRate / 100;

    // Called with each finished piece and the sample at which it starts.
    using PieceHandler = std::function<void(std::vector<std::int16_t>&& piece, std::int64_t startSample)>;
    explicit PauseCutter(PieceHandler handler) : handler_(std::move(handler)) {}

    void feed(std::span<const std::int16_t> samples);
    // Hands over what is left.
    void finish();

  private:
    void endFrame();

    PieceHandler handler_;
    std::vector<std::int16_t> piece_;
    std::int64_t pieceStart_ = 0;
    double frameEnergy_ = 0;
    std::size_t frameSamples_ = 0;
    std::size_t quietFrames_ = 0;
};

// Decodes the whole source with up to `maxThreads` recognisers; `next` fills a block of
// samples as AudioSource::next does.
std::vector<Utterance> recognizeInParallel(const ModelPaths& models, unsigned maxThreads,
                                           const std::function<bool(std::vector<std::int16_t>&)>& next);

}  // namespace corvane::stt
