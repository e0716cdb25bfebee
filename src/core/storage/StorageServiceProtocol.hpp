#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/storage/MeetingPaths.hpp"

namespace corvane {

class LoggingService;

// The file a meeting folder is given at its creation, naming its job.
inline constexpr std::string_view kJobIDMarkerFileName = ".corvane-job-id";
inline constexpr std::string_view kTitleMarkerFileName = ".corvane-title";

// How services reach the storage tree and the meeting folders.
class StorageServiceProtocol {
  public:
    virtual ~StorageServiceProtocol() = default;

    // Creates the missing folders of the storage tree and makes sure the settings hold a
    // local API key reference; throws the first error met.
    virtual void prepareStorage(LoggingService& logger) = 0;
    // Makes "<day>/<minute>_<job id>_inprogress" with its "tmp" folder and job-id marker.
    virtual MeetingPaths createMeetingFolder(std::string_view jobId,
                                             std::chrono::system_clock::time_point startedAt) = 0;
    // Moves the folder to its final name; returns where it now is.
    virtual std::filesystem::path renameMeetingFolder(const std::filesystem::path& from, double duration) = 0;
    // The folder of a job, found by its creation minute and its marker; none when absent. A
    // folder without a marker is handed out only when its name carries this job's id.
    virtual std::optional<MeetingPaths> findMeetingPaths(std::string_view jobId,
                                                         std::chrono::system_clock::time_point createdAt) = 0;
    // Whether the folder's job-id marker names the job: a folder found without it may be
    // another meeting's, so nothing in it is deleted for this job.
    virtual bool holdsJobMarker(const std::filesystem::path& folder, std::string_view jobId) const = 0;
    // Deletes "tmp" and the intermediate files once the bundle holds what they held.
    virtual void cleanupTemporaryArtifacts(const MeetingPaths& paths) = 0;
    virtual std::filesystem::path meetingsDirectoryURL() const = 0;
};

}  // namespace corvane
