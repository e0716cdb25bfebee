#include "Recognizer.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::stt {
namespace {

// Frames per second of the acoustic model's front end ("-frate").
constexpr double kFramesPerSecond = 100.0;
// The decoder reports whether speech goes on once per call: steps of 0.128 s.
constexpr std::size_t kSamplesPerStep = 2048;
// Ten seconds: the decoder's channel estimates settle within a few utterances.
constexpr std::size_t kWarmUpSamples = 10 * 16000;

// "<s>", "</s>", "<sil>", "[NOISE]" and other fillers are not words.
bool isFiller(const char* word) {
    return word[0] == '<' || word[0] == '[' || word[0] == '+';
}

// "read(2)" is the second pronunciation of "read".
std::string spelling(const char* word) {
    std::string text(word);
    if (const auto paren = text.find('('); paren != std::string::npos && paren > 0 && text.back() == ')') {
        text.erase(paren);
    }
    return text;
}

}  // namespace

Recognizer::Recognizer(const ModelPaths& models) {
    // The decoder's own chatter would fill the job log with thousands of lines.
    err_set_logfp(nullptr);
    // The decoder's default search: a narrower beam or a phone lookahead saved time but lost
    // words on fast, slow and noisy speech; two recognisers side by side keep the pace.
    std::vector<std::string> arguments = {"stt",
                                          "-hmm",
                                          models.acousticModel.string(),
                                          "-lm",
                                          models.languageModel.string(),
                                          "-dict",
                                          models.dictionary.string(),
                                          "-samprate",
                                          "16000"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (!config) throw RecognizerError("cannot configure the speech recogniser");
    decoder_ = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    if (!decoder_) {
        throw RecognizerError("cannot load the speech models from " +
                              models.acousticModel.parent_path().string());
    }
    if (ps_start_utt(decoder_) < 0) throw RecognizerError("cannot start recognition");
}

Recognizer::~Recognizer() {
    if (decoder_) ps_free(decoder_);
}

void Recognizer::feed(std::span<const std::int16_t> samples) {
    samplesFed_ += static_cast<std::int64_t>(samples.size());
    while (!samples.empty()) {
        const auto step = samples.first(std::min(kSamplesPerStep, samples.size()));
        if (ps_process_raw(decoder_, step.data(), step.size(), FALSE, FALSE) < 0) {
            throw RecognizerError("speech recognition failed");
        }
        samples = samples.subspan(step.size());
        const bool inSpeech = ps_get_in_speech(decoder_) != 0;
        if (inSpeech && !inUtterance_) inUtterance_ = true;
        if (!inSpeech && inUtterance_) {
            endUtterance();
            if (ps_start_utt(decoder_) < 0) throw RecognizerError("cannot start recognition");
        }
    }
}

std::vector<Utterance> Recognizer::finish() {
    endUtterance();
    return std::move(utterances_);
}

std::vector<Utterance> Recognizer::recognizePiece(std::span<const std::int16_t> samples,
                                                  double offsetSeconds) {
    // The stream goes on across pieces, so the decoder keeps what it learnt of the channel
    // (noise level, cepstral mean); its frame numbers count everything fed so far.
    // A recogniser that starts later in the recording first hears the start of its piece once,
    // unscored, as one that had followed the whole recording would have learnt the channel.
    if (samplesFed_ == 0 && offsetSeconds > 0) {
        feed(samples.first(std::min(samples.size(), kWarmUpSamples)));
        finish();
        utterances_.clear();
        if (ps_start_utt(decoder_) < 0) throw RecognizerError("cannot start recognition");
    }
    const double shift = offsetSeconds - static_cast<double>(samplesFed_) / sampleRate;
    feed(samples);
    // A piece ends well into a pause, where the decoder has closed its utterance itself; the
    // open one holds only quiet and goes on into the next piece. Ending it here as well
    // would shift the channel estimates and cost words later on.
    if (inUtterance_) {
        endUtterance();
        if (ps_start_utt(decoder_) < 0) throw RecognizerError("cannot start recognition");
    }
    auto utterances = std::move(utterances_);
    utterances_.clear();
    for (auto& utterance : utterances) {
        utterance.startSeconds += shift;
        utterance.endSeconds += shift;
    }
    return utterances;
}

void Recognizer::endUtterance() {
    if (ps_end_utt(decoder_) < 0) throw RecognizerError("speech recognition failed");
    const bool hadSpeech = inUtterance_;
    inUtterance_ = false;
    if (!hadSpeech) return;
    // The decoder numbers frames from the start of the stream, silence included, so a word's
    // frames are its place in the whole recording.
    Utterance utterance;
    bool first = true;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        if (!word || isFiller(word)) continue;
        int startFrame = 0, endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        if (first) utterance.startSeconds = startFrame / kFramesPerSecond;
        utterance.endSeconds = (endFrame + 1) / kFramesPerSecond;
        if (!first) utterance.text += ' ';
        utterance.text += spelling(word);
        first = false;
    }
    if (!utterance.text.empty()) utterances_.push_back(std::move(utterance));
}

}  // namespace corvane::stt
