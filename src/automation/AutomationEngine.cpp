/*
 * Connects each source's event stream to the resolver and the handler through one consumer thread
 * per source. start() fills tasks_, stop() moves those threads to retired_, and the destructor
 * joins both groups. A non-empty tasks_ is what counts as running.
 */
#include "automation/AutomationEngine.hpp"

namespace corvane {

AutomationEngine::AutomationEngine(std::vector<std::shared_ptr<AutomationSource>> sources,
                                   ResolveActions resolveActions, HandleAction handleAction)
    : sources_(std::move(sources)),
      resolveActions_(std::move(resolveActions)),
      handleAction_(std::move(handleAction)) {}

AutomationEngine::~AutomationEngine() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        threads = std::move(tasks_);
        for (auto& retired : retired_) threads.push_back(std::move(retired));
    }
    // Every thread is asked to stop before the first join, so they wind down together.
    for (auto& thread : threads) thread.request_stop();
    threads.clear();  // joins
}

void AutomationEngine::start() {
    std::lock_guard lifecycle(lifecycleMutex_);
    if (isRunning()) return;
    for (const auto& source : sources_) {
        source->start();
        auto stream = source->events();
        // The captured copy of the stream pointer keeps the stream alive for as long as its
        // consumer runs.
        std::jthread task([this, stream](std::stop_token stop) { consume(stream, stop); });
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
}

void AutomationEngine::stop() {
    std::lock_guard lifecycle(lifecycleMutex_);
    {
        std::lock_guard lock(mutex_);
        for (auto& task : tasks_) task.request_stop();
        // Moved, not destroyed: destroying a jthread joins it, which would make stop() wait for
        // the action in progress.
        for (auto& task : tasks_) retired_.push_back(std::move(task));
        tasks_.clear();
    }
    for (const auto& source : sources_) source->stop();
}

bool AutomationEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return !tasks_.empty();
}

void AutomationEngine::consume(const std::shared_ptr<AutomationEventStream>& stream,
                               std::stop_token stop) const {
    while (auto event = stream->next(stop)) {
        for (const auto& action : resolveActions_(*event)) handleAction_(action);
    }
}

}  // namespace corvane
