#include "ParallelRecognition.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane::stt {
namespace {

constexpr std::size_t kShortestPieceFrames = 20 * 100;
// A pause of a second is cut 0.65 s into it: the decoder's voice detector ends an utterance
// 50 frames after speech and looks once per 2048-sample step (13 frames), so it closes the
// utterance itself, as it would in one unbroken stream.
constexpr std::size_t kLongPauseFrames = 100;
constexpr std::size_t kPauseKeptFrames = 65;
// Speakers who leave only short pauses would otherwise give one piece and one busy core: a
// pause of at least 0.4 s is cut where speech resumes, 0.1 s before it.
constexpr std::size_t kShortPauseFrames = 40;
constexpr std::size_t kPauseGivenFrames = 10;
// Mean square of a quiet 10 ms frame: about -50 dBFS, or a little above a steady bed of noise
// or hum, which is never that quiet.
constexpr double kQuietEnergy = 105.0 * 105.0;
constexpr double kAboveFloor = 4.0;
// Never above -30 dBFS, which is soft speech, not a bed: a recording that starts talking sets
// the floor at speech.
constexpr double kLoudestQuiet = 1036.0 * 1036.0;
// The floor follows the quietest frames down at once and rises about 20% a second, so speech
// does not lift it.
constexpr double kFloorRise = 1.002;

struct Piece {
    std::size_t index;
    std::vector<std::int16_t> samples;
    std::int64_t startSample;
};

// Pieces waiting for a recogniser, and what came back; waits on both sides are bounded, so
// memory holds at most a few pieces beyond those being decoded.
class Work {
  public:
    explicit Work(std::size_t capacity) : capacity_(capacity) {}

    // False once a recogniser failed: nothing more is needed.
    bool push(Piece piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || queue_.size() < capacity_; });
        if (failure_) return false;
        queue_.push_back(std::move(piece));
        changed_.notify_all();
        return true;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    std::optional<Piece> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || closed_ || !queue_.empty(); });
        if (failure_ || queue_.empty()) return std::nullopt;
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return piece;
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return !queue_.empty();
    }
    void done(std::size_t index, std::vector<Utterance> utterances) {
        std::lock_guard lock(mutex_);
        results_[index] = std::move(utterances);
    }
    void fail(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = error;
        changed_.notify_all();
    }
    std::exception_ptr failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    std::vector<Utterance> inOrder() {
        std::vector<Utterance> all;
        for (auto& [index, utterances] : results_)
            std::move(utterances.begin(), utterances.end(), std::back_inserter(all));
        return all;
    }

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    std::map<std::size_t, std::vector<Utterance>> results_;
    std::exception_ptr failure_;
    bool closed_ = false;
};

}  // namespace

unsigned recognizerCount(unsigned usableCores) {
    return std::clamp(usableCores, 1u, kMostRecognizers);
}

void PauseCutter::feed(std::span<const std::int16_t> samples) {
    for (const std::int16_t sample : samples) {
        piece_.push_back(sample);
        frameEnergy_ += static_cast<double>(sample) * sample;
        if (++frameSamples_ == samplesPerFrame) endFrame();
    }
}

void PauseCutter::endFrame() {
    const double energy = frameEnergy_ / static_cast<double>(frameSamples_);
    floor_ = std::min(floor_ * kFloorRise, energy);
    const bool quiet = energy < std::clamp(floor_ * kAboveFloor, kQuietEnergy, kLoudestQuiet);
    frameEnergy_ = 0;
    frameSamples_ = 0;
    const std::size_t pause = quietFrames_;
    quietFrames_ = quiet ? quietFrames_ + 1 : 0;
    if (piece_.size() < kShortestPieceFrames * samplesPerFrame) return;
    if (quietFrames_ == kLongPauseFrames) {
        cut(piece_.size() - (kLongPauseFrames - kPauseKeptFrames) * samplesPerFrame);
    } else if (!quiet && pause >= kShortPauseFrames) {
        cut(piece_.size() - (1 + kPauseGivenFrames) * samplesPerFrame);
    }
}

void PauseCutter::cut(std::size_t keep) {
    std::vector<std::int16_t> rest(piece_.begin() + static_cast<std::ptrdiff_t>(keep), piece_.end());
    piece_.resize(keep);
    const std::int64_t start = pieceStart_;
    pieceStart_ += static_cast<std::int64_t>(keep);
    handler_(std::move(piece_), start);
    piece_ = std::move(rest);
    quietFrames_ = 0;
}

void PauseCutter::finish() {
    if (!piece_.empty()) handler_(std::move(piece_), pieceStart_);
    piece_.clear();
}

std::vector<Utterance> recognizeInParallel(const ModelPaths& models, unsigned maxThreads,
                                           const std::function<bool(std::vector<std::int16_t>&)>& next) {
    maxThreads = std::max(1u, maxThreads);
    Work work(maxThreads);
    std::vector<std::jthread> recognisers;
    const auto startRecogniser = [&] {
        recognisers.emplace_back([&work, &models] {
            try {
                Recognizer recognizer(models);
                while (auto piece = work.pop()) {
                    const double offset = static_cast<double>(piece->startSample) / Recognizer::sampleRate;
                    work.done(piece->index, recognizer.recognizePiece(piece->samples, offset));
                }
            } catch (...) {
                work.fail(std::current_exception());
            }
        });
    };

    std::size_t pieces = 0;
    bool stopped = false;
    PauseCutter cutter([&](std::vector<std::int16_t>&& samples, std::int64_t start) {
        if (stopped) return;
        // Another recogniser only when a piece would otherwise wait: short files load one model.
        if (recognisers.empty() || (work.waiting() && recognisers.size() < maxThreads)) startRecogniser();
        stopped = !work.push(Piece{pieces++, std::move(samples), start});
    });
    std::vector<std::int16_t> block;
    try {
        while (!stopped && next(block)) cutter.feed(block);
        cutter.finish();
    } catch (...) {
        work.fail(std::current_exception());
    }
    work.close();
    for (auto& recogniser : recognisers) recogniser.join();
    if (const auto failure = work.failure()) std::rethrow_exception(failure);
    return work.inOrder();
}

}  // namespace corvane::stt
