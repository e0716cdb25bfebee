#include "lifecycle/SettingsFileNotices.hpp"

#include "core/settings/SettingsFileReadTexts.hpp"

namespace corvane {

SettingsFileNotices::SettingsFileNotices(std::shared_ptr<const AppSettingsStoreProtocol> store, Tell tell,
                                         Revise revise)
    : store_(std::move(store)), tell_(std::move(tell)), revise_(std::move(revise)) {}

std::vector<std::string> SettingsFileNotices::names(const std::vector<Meeting>& meetings) {
    std::vector<std::string> result;
    for (const auto& meeting : meetings) result.push_back(meeting.name);
    return result;
}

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
    tell_(std::nullopt, names(named_));
}

void SettingsFileNotices::noteProcessedOnDefaults(const RecordingSession& session) {
    std::lock_guard lock(mutex_);
    pending_.push_back({session.jobId, meetingName(session.title, session.startedAt)});
    // The file read again between the skipped summary and now, and that was told without this
    // meeting: told again, with it.
    if (readableTold_ && !store_->readProblem()) {
        named_.insert(named_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        tell_(std::nullopt, names(named_));
    }
}

void SettingsFileNotices::noteSummarized(const std::string& jobId) {
    std::lock_guard lock(mutex_);
    const auto ofJob = [&](const Meeting& meeting) { return meeting.jobId == jobId; };
    std::erase_if(pending_, ofJob);
    if (std::erase_if(named_, ofJob) > 0 && readableTold_ && revise_) revise_(names(named_));
}

}  // namespace corvane
