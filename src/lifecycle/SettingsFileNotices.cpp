#include "lifecycle/SettingsFileNotices.hpp"

#include "core/settings/SettingsFileReadTexts.hpp"

namespace corvane {

SettingsFileNotices::SettingsFileNotices(std::shared_ptr<const AppSettingsStoreProtocol> store, Tell tell)
    : store_(std::move(store)), tell_(std::move(tell)) {}

void SettingsFileNotices::follow(const std::optional<SettingsFileReadProblem>& problem) {
    std::lock_guard lock(mutex_);
    readableTold_ = !problem;
    if (problem) {
        tell_(problem, {});
        return;
    }
    tell_(std::nullopt, pending_);
    pending_.clear();
}

void SettingsFileNotices::noteProcessedOnDefaults(const RecordingSession& session) {
    std::lock_guard lock(mutex_);
    pending_.push_back(meetingName(session.title, session.startedAt));
    // The file read again between the skipped summary and now, and that was told without this
    // meeting: told again, with it.
    if (readableTold_ && !store_->readProblem()) {
        tell_(std::nullopt, pending_);
        pending_.clear();
    }
}

}  // namespace corvane
