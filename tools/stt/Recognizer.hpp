#pragma once
// Continuous English recognition on pocketsphinx: the decoder's voice activity detection
// ends an utterance at each pause, and every utterance with words becomes one timed block.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelFolder.hpp"

struct ps_decoder_s;

namespace corvane::stt {

class RecognizerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Utterance {
    double startSeconds = 0;
    double endSeconds = 0;
    std::string text;  // the recognised words, separated by single spaces
};

class Recognizer {
  public:
    static constexpr int sampleRate = 16000;

    // Throws RecognizerError when the models cannot be loaded.
    explicit Recognizer(const ModelPaths& models);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Fills a block with the next 16 kHz mono samples; false at the end.
    using SampleReader = std::function<bool(std::vector<std::int16_t>&)>;

    // Decodes one part of a recording exactly as one decoder that follows the whole of it
    // would: from the end of the first utterance that ends at sample `from` or later, to the end
    // of the first that ends at sample `to` or later. `read` delivers the recording from its
    // first sample; up to the part the decoder only listens. Once per recogniser.
    std::vector<Utterance> recognizeRange(const SampleReader& read, std::int64_t from, std::int64_t to);

    // The decoder looks whether speech goes on once per step of this many samples.
    static constexpr std::int64_t samplesPerStep = 2048;

  private:
    // One step of samples; true when an utterance ended with it.
    bool step(std::span<const std::int16_t> samples);
    void keepUtterance();

    ps_decoder_s* decoder_ = nullptr;
    std::string languageSearch_;
    bool inUtterance_ = false;
    bool listening_ = false;
    // In samples of the whole recording.
    std::int64_t position_ = 0;
    std::int64_t from_ = 0;
    std::vector<Utterance> utterances_;
};

}  // namespace corvane::stt
