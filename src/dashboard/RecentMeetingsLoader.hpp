#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/Job.hpp"
#include "dashboard/RecentMeeting.hpp"

namespace corvane {

class JobRepositoryProtocol;
class StorageServiceProtocol;

// Turns the meeting folders on disk and the job list into the rows of the meetings list,
// newest first. Reads files and blocks, so it runs off the GUI thread. Writes nothing, and
// never follows a link.
//
// The dashboard refreshes every two seconds over a library that hardly changes, so one loader
// remembers what it listed and read: a folder is listed again only when its own times say an
// entry came, went or was renamed, and a file is read again only when its own times, size or
// inode say it changed (which also catches a file rewritten in place). Day folders are walked
// newest first and the walk stops once the newest `limit` meetings are known. Thread-safe; the
// static loads start from nothing.
class RecentMeetingsLoader {
  public:
    static constexpr std::size_t defaultLimit = 100;

    // A change within one tick of the file system's clock can leave every time as it was, so
    // what changed less than `settleTime` before it was read is read again next time.
    explicit RecentMeetingsLoader(std::filesystem::path meetingsDirectory,
                                  std::chrono::nanoseconds settleTime = std::chrono::seconds(1));
    ~RecentMeetingsLoader();
    RecentMeetingsLoader(const RecentMeetingsLoader&) = delete;
    RecentMeetingsLoader& operator=(const RecentMeetingsLoader&) = delete;

    // At most `limit` folders are read, the greatest names first, counted before any file in
    // them is opened; a stale "_inprogress" folder uses a place and gives no row.
    std::vector<RecentMeeting> refresh(const std::vector<Job>& jobs, std::size_t limit = defaultLimit);
    // The same rows, shared: while nothing changed, the list the last refresh returned.
    RecentMeetingRows sharedRefresh(const std::vector<Job>& jobs, std::size_t limit = defaultLimit);
    const std::filesystem::path& meetingsDirectory() const { return meetingsDirectory_; }

    // What the last refresh looked at on disk: day folders whose listing was checked, folders
    // listed, and files opened. A steady refresh lists and opens nothing.
    struct Reads {
        std::size_t dayFoldersChecked = 0;
        std::size_t foldersListed = 0;
        std::size_t filesRead = 0;
        bool operator==(const Reads&) const = default;
    };
    Reads lastReads() const;

    // The job list, then the folders under the storage service's meetings folder.
    static std::vector<RecentMeeting> load(StorageServiceProtocol& storageService,
                                           JobRepositoryProtocol& jobRepository,
                                           std::size_t limit = defaultLimit);
    static std::vector<RecentMeeting> load(const std::filesystem::path& meetingsDirectory,
                                           const std::vector<Job>& jobs, std::size_t limit = defaultLimit);

    // The status a row shows. A job still at work wins over what the summary says, so that
    // the row stays busy until the pipeline lets go of the folder; a folder with neither job
    // nor summary status is finished ("complete"), whether or not it has a summary.
    static std::string meetingStatus(const std::optional<std::string>& summaryStatus, const Job* job);

  private:
    struct Cache;

    std::filesystem::path meetingsDirectory_;
    std::int64_t settleNanoseconds_;
    mutable std::mutex mutex_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace corvane
