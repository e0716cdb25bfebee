#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace corvane {

// The cancellation of one job and the lock that keeps its writes apart from a cancel: a cancel
// takes the lock, asks the job to stop and cleans its folder, so a write made under the lock
// after it sees the stop and never lands in the cleaned folder or over the cancelled record.
// Copies share the same job. A default guard belongs to a job nobody can cancel.
class PipelineJobGuard {
  public:
    PipelineJobGuard();

    std::stop_token stopToken() const { return state_->stop.get_token(); }
    bool isCancelled() const { return state_->stop.stop_requested(); }
    // Throws CancellationError once the job has been asked to stop.
    void checkCancelled() const;
    // Runs `write` under the job's lock, unless the job has been asked to stop
    // (CancellationError, and nothing is written).
    void write(const std::function<void()>& write) const;

    // For the canceller: holds the lock for its whole read, stop and clean-up.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(state_->mutex); }
    void requestStop() const { state_->stop.request_stop(); }
    // A cancel has deleted the job's files (a stop by shutdown has not).
    void markCleanedUp() const { state_->cleanedUp = true; }
    bool wasCleanedUp() const { return state_->cleanedUp; }

    bool operator==(const PipelineJobGuard& other) const { return state_ == other.state_; }

  private:
    struct State {
        std::stop_source stop;
        std::mutex mutex;
        std::atomic<bool> cleanedUp = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace corvane
