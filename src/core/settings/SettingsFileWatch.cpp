#include "core/settings/SettingsFileWatch.hpp"

#include "core/logging/LoggingService.hpp"

namespace corvane {

SettingsFileWatch::SettingsFileWatch(std::shared_ptr<AppSettingsStoreProtocol> store,
                                     std::shared_ptr<LoggingService> logger,
                                     std::chrono::nanoseconds interval, std::shared_ptr<Sleeper> sleeper)
    : store_(std::move(store)),
      logger_(std::move(logger)),
      interval_(interval),
      sleeper_(sleeper ? std::move(sleeper) : std::make_shared<RealSleeper>()) {}

SettingsFileWatch::~SettingsFileWatch() {
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    // Joined outside the lock: the last read may still be telling what it found.
}

void SettingsFileWatch::follow(const std::optional<SettingsFileReadProblem>& problem) {
    if (!problem) return;
    std::jthread finished;
    {
        std::lock_guard lock(mutex_);
        if (watching_) return;
        watching_ = true;
        // The reads that ran before have ended (they cleared the flag last): joined below.
        finished = std::move(thread_);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
}

bool SettingsFileWatch::watching() const {
    std::lock_guard lock(mutex_);
    return watching_;
}

void SettingsFileWatch::run(std::stop_token stop) {
    while (sleeper_->sleepFor(interval_, stop)) {
        // The store tells the user, and everyone subscribed, once the file reads again.
        store_->load(*logger_);
        std::lock_guard lock(mutex_);
        if (!store_->readProblem()) {
            watching_ = false;
            return;
        }
    }
    std::lock_guard lock(mutex_);
    watching_ = false;
}

}  // namespace corvane
