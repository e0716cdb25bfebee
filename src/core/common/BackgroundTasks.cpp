/*
 * Runs each piece of work on its own thread and joins threads outside the mutex, so a task may
 * itself call start() while another thread waits.
 */
#include "core/common/BackgroundTasks.hpp"

#include <atomic>

namespace corvane {

void BackgroundTasks::start(std::function<void()> work) {
    std::list<Task> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            // Taken before the splice, which carries `it` over into the other list.
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), tasks_, it);
            it = next;
        }
        Task& task = tasks_.emplace_back();
        // The thread shares ownership of the flag; `work` must not throw, as that would end the
        // process.
        task.thread = std::jthread([done = task.done, work = std::move(work)] {
            work();
            done->store(true);
        });
    }
    // `finished` joins threads that have already returned.
}

void BackgroundTasks::waitForAll() {
    for (;;) {
        std::list<Task> running;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            running.swap(tasks_);
        }
        running.clear();  // joins; their work may have started further tasks
    }
}

}  // namespace corvane
