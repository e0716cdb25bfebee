#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/Job.hpp"
#include "dashboard/RecentMeeting.hpp"

namespace corvane {

class JobRepositoryProtocol;
class StorageServiceProtocol;

// Turns the meeting folders on disk and the job list into the rows of the meetings list,
// newest first. Reads files and blocks, so it runs off the GUI thread; it keeps no state, so
// any number of loads may run at once. Writes nothing, and never follows a link.
class RecentMeetingsLoader {
  public:
    RecentMeetingsLoader() = delete;

    static constexpr std::size_t defaultLimit = 100;

    // The job list, then the folders under the storage service's meetings folder.
    static std::vector<RecentMeeting> load(StorageServiceProtocol& storageService,
                                           JobRepositoryProtocol& jobRepository,
                                           std::size_t limit = defaultLimit);
    // At most `limit` folders are read, the greatest names first, counted before any file in
    // them is opened; a stale "_inprogress" folder uses a place and gives no row.
    static std::vector<RecentMeeting> load(const std::filesystem::path& meetingsDirectory,
                                           const std::vector<Job>& jobs, std::size_t limit = defaultLimit);

    // The status a row shows. A job still at work wins over what the summary says, so that
    // the row stays busy until the pipeline lets go of the folder; a folder with neither job
    // nor summary status is finished ("complete"), whether or not it has a summary.
    static std::string meetingStatus(const std::optional<std::string>& summaryStatus, const Job* job);
};

}  // namespace corvane
