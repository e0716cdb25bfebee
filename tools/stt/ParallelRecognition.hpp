#pragma once
// A long recording is split into consecutive parts that a few recognisers (at most one per core)
// decode at once; each reads the file from its start, and the blocks come back in time order,
// word for word those of one recogniser that decodes it all.
#include <cstdint>
#include <functional>
#include <vector>

#include "ModelFolder.hpp"
#include "Recognizer.hpp"

namespace corvane::stt {

// The decoder library shares neither the acoustic model nor the dictionary between decoders,
// and its language model keeps a history cache while it scores, so one decoder cannot serve two
// threads. The models are loaded once instead, and every further part is decoded by a process
// forked after loading: the models' pages stay shared, as decoding only reads them. Each further
// recogniser still costs its own search (about a quarter of the models) and listens longer (see
// kListeningCost): three keep memory near 1.5 times one recogniser's and wall time near 0.4.
constexpr unsigned kMostRecognizers = 3;

// How many recognisers to run on `usableCores` cores.
unsigned recognizerCount(unsigned usableCores);

// One recogniser's share of the recording, in 16 kHz samples: it listens up to `from` and keeps
// what is said from there to `to`, both moved on to the end of an utterance
// (Recognizer::recognizeRange).
struct Part {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// Listening costs the decoder about this share of decoding the same audio (its front end and
// a one-word search).
constexpr double kListeningCost = 1.0 / 32;

// Splits `length` samples among at most `recognizers` parts of equal work: a later part listens
// to everything before it, so it is a little shorter.
std::vector<Part> planParts(std::int64_t length, unsigned recognizers);

// Opens the recording, delivering 16 kHz mono samples from its first on.
using RecordingOpener = std::function<Recognizer::SampleReader()>;

// Decodes every part on a recogniser of its own, all at once: the first in this process, the
// others in child processes. Call it while the process has no other thread (fork copies only
// the calling one). Throws RecognizerError, or what opening or reading the recording threw
// when that happens here.
std::vector<Utterance> recognizeInParallel(const ModelPaths& models, const std::vector<Part>& parts,
                                           const RecordingOpener& open);

}  // namespace corvane::stt
