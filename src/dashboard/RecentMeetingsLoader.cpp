#include "dashboard/RecentMeetingsLoader.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/common/FileSystem.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/MeetingTimestamp.hpp"
#include "core/storage/StorageService.hpp"
#include "summary/SummaryFrontmatter.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInProgress = "_inprogress";
constexpr std::string_view kComplete = "complete";
constexpr std::string_view kInterrupted = "interrupted";

struct Candidate {
    std::string name;
    fs::path folder;
    std::int64_t minute = 0;
};

// The folders one level below `folder` that are real folders (a link is not one), hidden
// entries skipped, in listing order; nothing when it cannot be listed.
template <typename Visit>
void forEachSubfolder(const fs::path& folder, Visit&& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with('.')) continue;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::directory || typeError) continue;
        visit(it->path(), std::move(name));
    }
}

std::optional<std::string> readUTF8(const fs::path& path) {
    auto text = readRegularFileNoFollow(path);
    if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
    return text;
}

// The jobs by what can name them, so that matching a hundred folders against hundreds of jobs
// formats no dates and scans no list.
class JobIndex {
  public:
    JobIndex(const std::vector<Job>& jobs, const date::time_zone* zone) : jobs_(jobs) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            byId_[jobs[i].id].push_back(i);
            byMeetingId_[jobs[i].meetingId].push_back(i);
            byMinute_[MeetingTimestamp::localMinute(jobs[i].createdAt, zone)].push_back(i);
        }
    }

    // The jobs that name the folder itself: by its name as their meeting id, by their id
    // right after the name's stamp, or, when neither does, by the folder's job-id marker.
    std::vector<std::size_t> exactMatches(const Candidate& folder) const {
        std::vector<std::size_t> out;
        add(out, byMeetingId_, folder.name);
        std::string_view rest = std::string_view(folder.name).substr(MeetingTimestamp::length);
        if (rest.starts_with('_')) {
            rest.remove_prefix(1);
            for (std::size_t end = 0; end <= rest.size(); ++end)
                if (end == rest.size() || rest[end] == '_') add(out, byId_, rest.substr(0, end));
        }
        if (out.empty())
            if (const auto marker = StorageService::jobIDMarker(folder.folder)) add(out, byId_, *marker);
        return out;
    }

    // The jobs created in the folder's minute that no other folder claims.
    std::vector<std::size_t> minuteMatches(const Candidate& folder,
                                           const std::unordered_set<std::size_t>& claimed) const {
        std::vector<std::size_t> out;
        if (const auto it = byMinute_.find(folder.minute); it != byMinute_.end())
            for (const std::size_t i : it->second)
                if (!claimed.contains(i)) out.push_back(i);
        return out;
    }

    // The one updated last; the first in the list among equals.
    const Job* best(std::vector<std::size_t> matches) const {
        std::sort(matches.begin(), matches.end());
        const Job* found = nullptr;
        for (const std::size_t i : matches)
            if (!found || jobs_[i].updatedAt > found->updatedAt) found = &jobs_[i];
        return found;
    }

  private:
    using Map = std::unordered_map<std::string_view, std::vector<std::size_t>>;
    static void add(std::vector<std::size_t>& out, const Map& map, std::string_view key) {
        if (const auto it = map.find(key); it != map.end())
            for (const std::size_t i : it->second)
                if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }

    const std::vector<Job>& jobs_;
    Map byId_;
    Map byMeetingId_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> byMinute_;
};

}  // namespace

std::string RecentMeetingsLoader::meetingStatus(const std::optional<std::string>& summaryStatus,
                                                const Job* job) {
    if (job && !job->isTerminal()) return job->status;
    if (summaryStatus) return *summaryStatus;
    if (!job) return std::string(kComplete);
    if (job->status == JobStatus::failed && job->error &&
        job->error->code == JobErrorCode::recordingInterrupted)
        return std::string(kInterrupted);
    return job->status;
}

std::vector<RecentMeeting> RecentMeetingsLoader::load(StorageServiceProtocol& storageService,
                                                      JobRepositoryProtocol& jobRepository,
                                                      std::size_t limit) {
    const std::vector<Job> jobs = jobRepository.load();
    return load(storageService.meetingsDirectoryURL(), jobs, limit);
}

std::vector<RecentMeeting> RecentMeetingsLoader::load(const fs::path& meetingsDirectory,
                                                      const std::vector<Job>& jobs, std::size_t limit) {
    std::vector<Candidate> candidates;
    forEachSubfolder(meetingsDirectory, [&](const fs::path& day, const std::string&) {
        forEachSubfolder(day, [&](const fs::path& folder, std::string name) {
            if (const auto minute = MeetingTimestamp::localMinute(name))
                candidates.push_back({std::move(name), folder, *minute});
        });
    });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.name > b.name; });
    if (candidates.size() > limit) candidates.resize(limit);

    const date::time_zone* zone = currentTimeZone();
    const JobIndex index(jobs, zone);
    std::vector<std::vector<std::size_t>> exact;
    std::unordered_set<std::size_t> claimed;
    exact.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        exact.push_back(index.exactMatches(candidate));
        claimed.insert(exact.back().begin(), exact.back().end());
    }

    std::vector<RecentMeeting> rows;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        const auto summary = readUTF8(candidate.folder / "summary.md");
        const Job* job = index.best(exact[i].empty() ? index.minuteMatches(candidate, claimed) : exact[i]);
        const bool inProgress = candidate.name.find(kInProgress) != std::string::npos;
        // A recording that never finished and that no running job claims: it stays on disk for
        // start-up recovery, out of the list.
        if (inProgress && !summary && (!job || job->isTerminal())) continue;

        RecentMeeting row;
        row.id = candidate.folder.string();
        if (auto title = StorageService::customMeetingTitle(candidate.folder))
            row.title = std::move(*title);
        else if (auto line = summary ? SummaryFrontmatter::firstBodyLine(*summary) : std::nullopt)
            row.title = std::move(*line);
        else
            row.title = candidate.name;
        row.timestamp = MeetingTimestamp::parse(candidate.name, zone);
        row.status = meetingStatus(summary ? SummaryFrontmatter::status(*summary) : std::nullopt, job);
        row.folderURL = candidate.folder;
        if (summary) row.summaryURL = candidate.folder / "summary.md";
        if (job) row.jobId = job->id;
        // A job of the same minute alone does not claim the folder: it may be another meeting's.
        row.claimedByFinishedJob = job && job->isTerminal() && !exact[i].empty();
        row.needsFolderRename = !row.isBusy() && StorageService::renamedCompletedFolderName(
                                                     candidate.name, row.title) != candidate.name;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane
