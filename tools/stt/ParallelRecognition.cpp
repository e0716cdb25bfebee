#include "ParallelRecognition.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace corvane::stt {
namespace {

// A second recogniser costs a second set of models in memory and their loading time: not for
// a recording of under a minute.
constexpr std::int64_t kShortestPartSamples = 30 * Recognizer::sampleRate;

std::int64_t toStep(std::int64_t samples) {
    return samples / Recognizer::samplesPerStep * Recognizer::samplesPerStep;
}

}  // namespace

unsigned recognizerCount(unsigned usableCores) {
    return std::clamp(usableCores, 1u, kMostRecognizers);
}

std::vector<Part> planParts(std::int64_t length, unsigned recognizers) {
    const auto fitting = std::max<std::int64_t>(1, length / kShortestPartSamples);
    const auto count = static_cast<int>(std::clamp<std::int64_t>(fitting, 1, std::max(1u, recognizers)));
    // Part k begins where k parts of equal work end: decoding (1 - cost) of what each listened
    // to, the rest fresh; a geometric series.
    const double kept = 1.0 - kListeningCost;
    const double all = 1.0 - std::pow(kept, count);
    std::vector<Part> parts;
    for (int k = 0; k < count; ++k) {
        const auto begin = [&](int i) {
            return toStep(
                static_cast<std::int64_t>(static_cast<double>(length) * (1.0 - std::pow(kept, i)) / all));
        };
        parts.push_back(
            Part{begin(k), k + 1 == count ? std::numeric_limits<std::int64_t>::max() : begin(k + 1)});
    }
    return parts;
}

std::vector<Utterance> recognizeInParallel(const ModelPaths& models, const std::vector<Part>& parts,
                                           const RecordingOpener& open) {
    std::vector<std::vector<Utterance>> results(parts.size());
    std::vector<std::exception_ptr> failures(parts.size());
    {
        std::vector<std::jthread> recognisers;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            recognisers.emplace_back([&, i] {
                try {
                    const Part& part = parts[i];
                    Recognizer recognizer(models);
                    results[i] = recognizer.recognizeRange(open(), part.from, part.to);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        }
    }
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    std::vector<Utterance> all;
    for (auto& part : results) std::move(part.begin(), part.end(), std::back_inserter(all));
    return all;
}

}  // namespace corvane::stt
