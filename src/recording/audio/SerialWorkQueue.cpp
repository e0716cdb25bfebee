/*
 * Passes tasks from calling threads to a single worker through a locked deque, and makes a queued
 * task blocking by pairing it with a promise.
 */
#include "recording/audio/SerialWorkQueue.hpp"

#include <exception>
#include <future>

namespace corvane {

SerialWorkQueue::SerialWorkQueue() : worker_([this](std::stop_token stop) { run(stop); }) {}

SerialWorkQueue::~SerialWorkQueue() {
    // worker_ is declared last, so it joins before the mutex, condition and deque its loop uses
    // are destroyed.
    worker_.request_stop();
    wake_.notify_all();
}

void SerialWorkQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialWorkQueue::sync(const std::function<void()>& task) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Called from a task on the worker this would wait forever, as the one thread able to run it
    // sits in get().
    async([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialWorkQueue::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopped with nothing left to do
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // An async task has nobody to report to; its own code reports what matters.
        }
    }
}

}  // namespace corvane
