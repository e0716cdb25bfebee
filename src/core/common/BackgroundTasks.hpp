#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

// Threads for work its caller must not wait for (the UI thread's actions). Each task gets its
// own thread; finished ones are collected as new ones start, and waitForAll() joins the rest.
class BackgroundTasks {
  public:
    BackgroundTasks() = default;
    ~BackgroundTasks() { waitForAll(); }
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    void start(std::function<void()> work);
    // Joins every task, including those started while it waits.
    void waitForAll();

  private:
    struct Task {
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };
    std::mutex mutex_;
    std::list<Task> tasks_;
};

}  // namespace corvane
