#pragma once
// The desktop faked and the jobs of hand-made meeting folders, for the tests of the meetings
// list's actions.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/TimeFormat.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "dashboard/MeetingActionPorts.hpp"

namespace corvane::test {

class FakeWorkspace final : public DesktopWorkspace {
  public:
    std::atomic<bool> fileManagerAnswers = true;
    std::vector<std::filesystem::path> opened, shown;
    std::thread::id shownOn;  // the thread that asked the file manager last
    bool openDocument(const std::filesystem::path& path) override {
        opened.push_back(path);
        return true;
    }
    bool showItemInFileManager(const std::filesystem::path& path) override {
        shown.push_back(path);
        shownOn = std::this_thread::get_id();
        return fileManagerAnswers;
    }
};

class FakeClipboard final : public TextClipboard {
  public:
    std::optional<std::string> text;
    void setPlainText(const std::string& t) override { text = t; }
};

class FakeConfirmation final : public MeetingDeleteConfirmation {
  public:
    bool answer = true;
    int asked = 0;
    bool confirmDeleteMeeting(const RecentMeeting&) override {
        ++asked;
        return answer;
    }
};

// A job of the meeting `meetingId` created `createdAfter` past 09:30 Moscow time on 2024-05-14.
inline void saveMeetingJob(JobRepositoryProtocol& jobs, const std::string& id, const std::string& status,
                           const std::string& meetingId,
                           std::chrono::seconds createdAfter = std::chrono::seconds(0)) {
    Job job = Job::newRecording(id, "manual", *parseISO8601("2024-05-14T06:30:00Z") + createdAfter);
    job.meetingId = meetingId;
    job.status = status;
    jobs.upsert(job);
}

// The ids of the jobs file, sorted.
inline std::vector<std::string> jobIds(JobRepositoryProtocol& jobs) {
    std::vector<std::string> ids;
    for (const auto& job : jobs.load()) ids.push_back(job.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace corvane::test
