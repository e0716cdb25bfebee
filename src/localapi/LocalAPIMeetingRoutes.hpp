#pragma once
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/Job.hpp"
#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"

namespace corvane {
class JobRepositoryProtocol;
class StorageServiceProtocol;
}  // namespace corvane
namespace corvane::localapi {

// A job with its meeting folder, as the API shows a meeting. Built afresh for every request.
struct MeetingRecord {
    Job job;
    std::filesystem::path folderURL;
    std::string title;
    std::optional<std::filesystem::path> summaryURL;
    std::optional<std::filesystem::path> transcriptTextURL;
    std::optional<std::filesystem::path> transcriptJSONURL;
    std::optional<std::filesystem::path> bundleURL;
};

// Today's and recent meetings, one meeting, and its summary and transcript files as they are
// on disk. A meeting is found by matching the requested id against the jobs; the storage
// service finds the folder from the job's own id, so nothing of the request path ever names
// a file.
class LocalAPIMeetingRoutes {
  public:
    LocalAPIMeetingRoutes(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                          std::shared_ptr<StorageServiceProtocol> storageService);

    HTTPResponse handleMeetingsToday(const HTTPRequest& request);
    HTTPResponse handleMeetingsRecent(const HTTPRequest& request);
    // GET /meetings/{id}, /meetings/{id}/summary and /meetings/{id}/transcript.
    HTTPResponse handleMeetingRoute(const HTTPRequest& request);

    // Every job with a meeting folder, newest creation first.
    std::vector<MeetingRecord> meetings();
    MeetingRecord loadMeeting(const std::string& id);

    static nlohmann::json meetingPayload(const MeetingRecord& record);
    // The first line of the summary (after any frontmatter) that is neither blank nor a
    // heading, exactly as written; the folder's name when there is none.
    static std::string meetingTitle(const std::filesystem::path& folderURL,
                                    const std::optional<std::filesystem::path>& summaryURL);
    static std::vector<std::string> stripFrontmatter(const std::vector<std::string>& lines);
    // Whether the summary's frontmatter marks it as the transcript fallback.
    static bool isFallbackSummary(const std::filesystem::path& url);

  private:
    std::optional<MeetingRecord> record(const Job& job);

    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<StorageServiceProtocol> storageService_;
};

}  // namespace corvane::localapi
