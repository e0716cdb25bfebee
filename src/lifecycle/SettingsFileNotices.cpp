#include "lifecycle/SettingsFileNotices.hpp"

#include "core/settings/SettingsFileReadTexts.hpp"

namespace corvane {

SettingsFileNotices::SettingsFileNotices(std::shared_ptr<const AppSettingsStoreProtocol> store, Tell tell)
    : store_(std::move(store)), tell_(std::move(tell)) {}

void SettingsFileNotices::follow(const std::optional<SettingsFileReadProblem>& problem) {
    std::lock_guard lock(mutex_);
    if (problem) {
        // The notice that named meetings, replaced before anyone read it: they are named again the
        // next time the file reads.
        if (tell_(problem, {}) && readableTold_)
            pending_.insert(pending_.begin(), named_.begin(), named_.end());
        named_.clear();
        readableTold_ = false;
        return;
    }
    readableTold_ = true;
    named_ = std::move(pending_);
    pending_.clear();
    tell_(std::nullopt, named_);
}

void SettingsFileNotices::noteProcessedOnDefaults(const RecordingSession& session) {
    std::lock_guard lock(mutex_);
    pending_.push_back(meetingName(session.title, session.startedAt));
    // The file read again between the skipped summary and now, and that was told without this
    // meeting: told again, with it.
    if (readableTold_ && !store_->readProblem()) {
        named_.insert(named_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        tell_(std::nullopt, named_);
    }
}

}  // namespace corvane
