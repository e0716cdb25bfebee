#pragma once
// A long recording is cut at its pauses into pieces that a few recognisers (one per thread, at
// most one per core) decode at once; the blocks come back in time order.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ModelFolder.hpp"
#include "Recognizer.hpp"

namespace corvane::stt {

// Cuts 16 kHz mono audio at pauses once a piece has run twenty seconds: 0.65 s into a second
// of quiet, or 0.1 s before speech resumes after at least 0.4 s of quiet. Quiet is below
// -50 dBFS or near the quietest recent frames (a steady bed of noise). Without such a pause a
// piece runs on, so no word is ever split.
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
    void cut(std::size_t keep);

    PieceHandler handler_;
    std::vector<std::int16_t> piece_;
    std::int64_t pieceStart_ = 0;
    double frameEnergy_ = 0;
    std::size_t frameSamples_ = 0;
    std::size_t quietFrames_ = 0;
    double floor_ = 1e12;
};

// Each recogniser holds its own models, about 100 MB: this decoder library shares neither the
// acoustic model nor the dictionary between decoders, and its language model keeps a history
// cache while it scores, so one model cannot serve two threads. Two recognisers halve the wall
// time at twice one decoder's memory; more would cost memory for every core of the machine.
constexpr unsigned kMostRecognizers = 2;

// How many recognisers to run on `usableCores` cores.
unsigned recognizerCount(unsigned usableCores);

// Decodes the whole source with up to `maxThreads` recognisers; `next` fills a block of
// samples as AudioSource::next does.
std::vector<Utterance> recognizeInParallel(const ModelPaths& models, unsigned maxThreads,
                                           const std::function<bool(std::vector<std::int16_t>&)>& next);

}  // namespace corvane::stt
