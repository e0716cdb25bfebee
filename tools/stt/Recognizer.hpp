#pragma once
// Continuous English recognition on pocketsphinx: the decoder's voice activity detection
// ends an utterance at each pause, and every utterance with words becomes one timed block.
#include <cstdint>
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

    // 16 kHz mono samples, in order.
    void feed(std::span<const std::int16_t> samples);
    // Ends the last utterance and returns every utterance that holds words, in order.
    std::vector<Utterance> finish();

  private:
    void endUtterance();

    ps_decoder_s* decoder_ = nullptr;
    bool inUtterance_ = false;
    std::vector<Utterance> utterances_;
};

}  // namespace corvane::stt
