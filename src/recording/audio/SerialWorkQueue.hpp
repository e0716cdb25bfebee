#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {

// One worker thread that runs tasks in submission order: a track's file work, kept off the
// audio server's callback thread. `sync` runs after everything queued before it.
class SerialWorkQueue {
  public:
    SerialWorkQueue();
    ~SerialWorkQueue();  // runs what is queued, then joins

    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    void async(std::function<void()> task);
    // Runs `task` on the worker and waits for it; an exception it throws is rethrown here.
    void sync(const std::function<void()>& task);

  private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> tasks_;
    std::jthread worker_;
};

}  // namespace corvane
