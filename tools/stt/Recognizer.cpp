#include "Recognizer.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef CORVANE_ADDRESS_SANITIZER
// The leak checker tells a block by the stack of its allocation. pocketsphinx and sphinxbase keep
// no frame pointers, so the quick unwinder stops at sphinxbase's allocator and every block the
// recogniser allocates would look alike: in every program that makes a recogniser the
// sanitizer reads the libraries' unwind tables instead, and tests/lsan.supp can name the one
// leak of the library it mutes by its function, leaving a decoder we forget to free reported.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif

namespace corvane::stt {
namespace {

// Frames per second of the acoustic model's front end ("-frate").
constexpr double kFramesPerSecond = 100.0;

// While it only listens, the decoder searches for one short word instead of the whole
// language: the front end, the voice detector and the cepstral mean see every sample as in a
// full decode, at a small part of its cost.
constexpr const char* kListeningSearch = "listening";
constexpr const char* kListeningGrammar = "#JSGF V1.0;\ngrammar listening;\npublic <listening> = a;\n";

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
    // The decoder's defaults, as pocketsphinx_continuous uses them: a narrower beam or a phone
    // lookahead saved time but lost words on fast, slow and noisy speech.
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
    const char* search = ps_get_search(decoder_);
    if (!search) throw RecognizerError("the speech recogniser has no language model");
    languageSearch_ = search;
}

Recognizer::~Recognizer() {
    if (decoder_) ps_free(decoder_);
}

std::vector<Utterance> Recognizer::recognizeRange(const SampleReader& read, std::int64_t from,
                                                  std::int64_t to) {
    position_ = 0;
    from_ = from;
    // The decoder's cepstral mean follows the speech it has heard over many seconds and its
    // words depend on it; listening from a later point than the first sample, even a minute
    // before the part, left the mean slightly off and changed words.
    listening_ = from > 0;
    if (listening_) {
        if (ps_set_jsgf_string(decoder_, kListeningSearch, kListeningGrammar) < 0 ||
            ps_set_search(decoder_, kListeningSearch) < 0) {
            throw RecognizerError("cannot set up the speech recogniser");
        }
    }
    if (ps_start_utt(decoder_) < 0) throw RecognizerError("cannot start recognition");
    // Steps of 0.128 s, as pocketsphinx_continuous reads: where a step ends decides where the
    // voice detector may end an utterance.
    std::vector<std::int16_t> block;
    std::vector<std::int16_t> pending;
    std::size_t used = 0;
    bool more = true;
    while (more) {
        more = read(block);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        pending.insert(pending.end(), block.begin(), block.end());
        used = 0;
        const auto steps = static_cast<std::size_t>(samplesPerStep);
        while (pending.size() - used >= steps || (!more && used < pending.size())) {
            const std::size_t count = std::min(steps, pending.size() - used);
            const bool ended = step(std::span(pending).subspan(used, count));
            used += count;
            // The next part takes over where an utterance ends, at `to` or after it.
            if (ended && position_ >= to) {
                more = false;
                break;
            }
        }
    }
    if (ps_end_utt(decoder_) < 0) throw RecognizerError("speech recognition failed");
    if (inUtterance_) keepUtterance();
    inUtterance_ = false;
    return std::move(utterances_);
}

bool Recognizer::step(std::span<const std::int16_t> samples) {
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        throw RecognizerError("speech recognition failed");
    }
    position_ += static_cast<std::int64_t>(samples.size());
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    if (inSpeech && !inUtterance_) inUtterance_ = true;
    if (inSpeech || !inUtterance_) return false;
    if (ps_end_utt(decoder_) < 0) throw RecognizerError("speech recognition failed");
    inUtterance_ = false;
    if (!listening_) {
        keepUtterance();
    } else if (position_ >= from_) {
        // The previous part ends with this utterance; from here on every word counts.
        if (ps_set_search(decoder_, languageSearch_.c_str()) < 0) {
            throw RecognizerError("cannot set up the speech recogniser");
        }
        listening_ = false;
    }
    if (ps_start_utt(decoder_) < 0) throw RecognizerError("cannot start recognition");
    return true;
}

void Recognizer::keepUtterance() {
    // The decoder numbers frames from the start of the recording, silence included.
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
