#include "dashboard/RecentMeetingsLoader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/common/FileSystem.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/MeetingTimestamp.hpp"
#include "core/storage/StorageService.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "recording/RecordingWarnings.hpp"
#include "summary/SummaryFrontmatter.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInProgress = "_inprogress";
constexpr std::string_view kComplete = "complete";
constexpr std::string_view kInterrupted = "interrupted";
constexpr std::string_view kSummaryFile = "summary.md";
constexpr std::string_view kJobIDFile = ".corvane-job-id";
// What the summary stage adds to a failed summary's message after the providers' reasons.
constexpr std::string_view kSummarySettingsTail = ", providers=";

struct Candidate {
    std::string name;
    fs::path folder;
    std::int64_t minute = 0;
    std::optional<std::chrono::system_clock::time_point> timestamp;
};

// What tells one version of an entry from another without reading it. The change time moves on
// every write, even one that sets the modification time back.
struct Stamp {
    bool exists = false;
    std::uint32_t mode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::int64_t nanoseconds(const struct timespec& at) {
    return std::int64_t(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

Stamp stampOf(const struct stat& st) {
    return {
        true, st.st_mode, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// The entry itself, a link not followed; "absent" when nothing can be looked at there.
Stamp stampAt(const char* path) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return stampOf(st);
}

Stamp stampAt(const fs::path& path) {
    return stampAt(path.c_str());
}

// A file in a folder, without the path's parsing, and put together on the stack when it fits:
// a refresh looks at some 300 files.
Stamp stampAt(const std::string& folder, std::string_view name) {
    char onStack[1024];
    if (folder.size() + 1 + name.size() < sizeof onStack) {
        std::memcpy(onStack, folder.data(), folder.size());
        onStack[folder.size()] = '/';
        std::memcpy(onStack + folder.size() + 1, name.data(), name.size());
        onStack[folder.size() + 1 + name.size()] = '\0';
        return stampAt(onStack);
    }
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(1, '/').append(name);
    return stampAt(path.c_str());
}

std::int64_t wallClockNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// `before`: the moment a change must precede to be trusted to show in the stamp.
bool settled(const Stamp& stamp, std::int64_t before) {
    return !stamp.exists || stamp.changed < before;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names of the real folders (a link is not one) directly in `folder`, hidden entries
// skipped, in listing order; none when it cannot be listed. The entries' own types are used,
// so only a file system that gives none costs a look at each entry. `stamp` is the folder's as
// it was opened.
std::optional<std::vector<std::string>> subfolderNames(const fs::path& folder, bool followLink,
                                                       Stamp& stamp) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    stamp = stampOf(st);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat entryStat {};
            isFolder = ::fstatat(fd, entry->d_name, &entryStat, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(entryStat.st_mode);
        }
        if (isFolder) names.emplace_back(entry->d_name);
    }
    return names;
}

// "yyyy-MM-dd": the storage layer files every meeting under the day its stamp starts with, so
// such a folder holds no name beyond that day. Folders named otherwise are always read.
bool isDayName(std::string_view name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

bool byNameDescending(const Candidate& a, const Candidate& b) {
    return a.name > b.name;
}

std::optional<std::string> readUTF8(const fs::path& path) {
    auto text = readRegularFileNoFollow(path);
    if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
    return text;
}

// What a meeting folder's files said when they were last read.
struct MeetingFiles {
    Stamp summaryStamp;
    Stamp titleStamp;
    bool settled = false;
    bool hasSummary = false;
    std::optional<std::string> summaryStatus;
    std::optional<std::string> summaryTitle;
    std::optional<std::string> customTitle;
    // The job-id marker is read only for a folder that no job names otherwise.
    bool markerRead = false;
    Stamp markerStamp;
    bool markerSettled = false;
    std::optional<std::string> marker;
    // The folder's name after a rename to `renamedFor`, as last worked out.
    std::optional<std::string> renamedFor;
    std::string renamedName;
    // The last refresh that looked at the folder; the others' entries are dropped after it.
    std::uint64_t seenIn = 0;
};

MeetingFiles readMeetingFiles(const fs::path& folder, const Stamp& summaryStamp, const Stamp& titleStamp,
                              std::int64_t settledBefore) {
    MeetingFiles files;
    // Taken before the reads: a change during them shows as another version next time.
    files.summaryStamp = summaryStamp;
    files.titleStamp = titleStamp;
    files.settled = settled(summaryStamp, settledBefore) && settled(titleStamp, settledBefore);
    if (summaryStamp.exists) {
        if (const auto summary = readUTF8(folder / kSummaryFile)) {
            files.hasSummary = true;
            files.summaryStatus = SummaryFrontmatter::status(*summary);
            files.summaryTitle = SummaryFrontmatter::firstBodyLine(*summary);
        }
    }
    if (titleStamp.exists) files.customTitle = StorageService::customMeetingTitle(folder);
    return files;
}

// The jobs by what can name them, so that matching a hundred folders against hundreds of jobs
// formats no dates and scans no list.
class JobIndex {
  public:
    JobIndex(const std::vector<Job>& jobs, const date::time_zone* zone) : jobs_(jobs), zone_(zone) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            byId_[jobs[i].id].push_back(i);
            byMeetingId_[jobs[i].meetingId].push_back(i);
        }
    }

    // The jobs that name the folder itself: by its name as their meeting id, by their id
    // right after the name's stamp, or, when neither does, by the folder's job-id marker.
    template <typename Marker>
    std::vector<std::size_t> exactMatches(const Candidate& folder, Marker&& marker) const {
        std::vector<std::size_t> out;
        add(out, byMeetingId_, folder.name);
        std::string_view rest = std::string_view(folder.name).substr(MeetingTimestamp::length);
        if (rest.starts_with('_')) {
            rest.remove_prefix(1);
            for (std::size_t end = 0; end <= rest.size(); ++end)
                if (end == rest.size() || rest[end] == '_') add(out, byId_, rest.substr(0, end));
        }
        if (out.empty())
            if (const std::optional<std::string>& id = marker()) add(out, byId_, *id);
        return out;
    }

    // The jobs created in the folder's minute that no other folder claims.
    std::vector<std::size_t> minuteMatches(const Candidate& folder,
                                           const std::unordered_set<std::size_t>& claimed) const {
        std::vector<std::size_t> out;
        // Made on first use: most folders name their job, and a zone lookup per job is not free.
        if (!byMinute_) {
            byMinute_.emplace();
            for (std::size_t i = 0; i < jobs_.size(); ++i)
                (*byMinute_)[MeetingTimestamp::localMinute(jobs_[i].createdAt, zone_)].push_back(i);
        }
        if (const auto it = byMinute_->find(folder.minute); it != byMinute_->end())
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
    const date::time_zone* zone_;
    Map byId_;
    Map byMeetingId_;
    mutable std::optional<std::unordered_map<std::int64_t, std::vector<std::size_t>>> byMinute_;
};

// What of a job the rows depend on, kept whole: a status or error that changes twice within
// the second `updatedAt` is stored to still shows, and no two lists can pass for each other.
struct JobFacts {
    std::string id;
    std::string meetingId;
    std::string status;
    TimePoint createdAt;
    TimePoint updatedAt;
    std::optional<std::string> errorCode;
    std::string errorMessage;
    bool operator==(const JobFacts&) const = default;
};

std::vector<JobFacts> factsOf(const std::vector<Job>& jobs) {
    std::vector<JobFacts> facts;
    facts.reserve(jobs.size());
    for (const Job& job : jobs)
        facts.push_back({job.id, job.meetingId, job.status, job.createdAt, job.updatedAt,
                         job.error ? std::optional(job.error->code) : std::nullopt,
                         job.error ? job.error->message : std::string()});
    return facts;
}

// Compared where they stand: a steady refresh makes no copy of every job's strings.
bool sameFacts(const std::vector<JobFacts>& facts, const std::vector<Job>& jobs) {
    return std::equal(
        facts.begin(), facts.end(), jobs.begin(), jobs.end(), [](const JobFacts& fact, const Job& job) {
            return fact.id == job.id && fact.meetingId == job.meetingId && fact.status == job.status &&
                   fact.createdAt == job.createdAt && fact.updatedAt == job.updatedAt &&
                   fact.errorCode.has_value() == job.error.has_value() &&
                   (!job.error ||
                    (*fact.errorCode == job.error->code && fact.errorMessage == job.error->message));
        });
}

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

struct RecentMeetingsLoader::Cache {
    struct DayListing {
        Stamp stamp;
        bool settled = false;
        bool listed = false;
        std::vector<Candidate> meetings;
    };

    const date::time_zone* zone = nullptr;
    Stamp rootStamp;
    bool rootSettled = false;
    std::optional<std::vector<std::string>> days;
    // The day folders named as days, newest first, and the others in listing order.
    std::vector<std::string> datedDays;
    std::vector<std::string> otherDays;
    std::unordered_map<std::string, DayListing> dayListings;
    std::unordered_map<std::string, MeetingFiles> meetings;  // by folder path
    std::uint64_t refreshes = 0;
    // Whether this refresh listed or read anything again; if not, and the jobs are as they
    // were, the rows are the last ones.
    bool changed = false;
    RecentMeetingRows rows;
    std::vector<JobFacts> rowsJobs;
    std::size_t rowsLimit = 0;
    Reads reads;

    // The day's meeting folders, listed again only when the day folder changed since.
    const std::vector<Candidate>& meetingsOf(const fs::path& root, const std::string& day,
                                             std::int64_t settledBefore) {
        DayListing& listing = dayListings[day];
        const fs::path folder = root / day;
        ++reads.dayFoldersChecked;
        if (listing.listed && listing.settled && stampAt(folder) == listing.stamp) return listing.meetings;
        listing = {};
        changed = true;
        ++reads.foldersListed;
        listing.listed = true;
        Stamp stamp;
        if (const auto names = subfolderNames(folder, false, stamp)) {
            listing.stamp = stamp;
            listing.settled = settled(stamp, settledBefore);
            for (const std::string& name : *names)
                if (const auto minute = MeetingTimestamp::localMinute(name))
                    listing.meetings.push_back(
                        {name, folder / name, *minute, MeetingTimestamp::parse(name, zone)});
        }
        return listing.meetings;
    }

    // The day folders, listed again only when the meetings folder changed since.
    const std::optional<std::vector<std::string>>& dayNames(const fs::path& root,
                                                            std::int64_t settledBefore) {
        if (days && rootSettled && stampAt(root) == rootStamp) return days;
        Stamp stamp;
        changed = true;
        ++reads.foldersListed;
        days = subfolderNames(root, true, stamp);
        rootStamp = stamp;
        rootSettled = days && settled(stamp, settledBefore);
        std::unordered_map<std::string, DayListing> kept;
        if (days)
            for (const std::string& day : *days)
                if (auto found = dayListings.find(day); found != dayListings.end())
                    kept.emplace(day, std::move(found->second));
        dayListings = std::move(kept);
        datedDays.clear();
        otherDays.clear();
        if (days)
            for (const std::string& day : *days) (isDayName(day) ? datedDays : otherDays).push_back(day);
        std::sort(datedDays.begin(), datedDays.end(), std::greater<>());
        return days;
    }

    // The folder's files as they are now, read again only where a stamp moved. Kept entries stay
    // where they are (no map rebuilt each refresh); `dropUnseen` then drops the folders not shown.
    MeetingFiles& filesOf(const fs::path& folder, std::int64_t settledBefore) {
        const std::string& key = folder.native();
        const Stamp summaryStamp = stampAt(key, kSummaryFile);
        const Stamp titleStamp = stampAt(key, kTitleMarkerFileName);
        const auto [entry, added] = meetings.try_emplace(key);
        MeetingFiles& files = entry->second;
        files.seenIn = refreshes;
        if (!added && files.settled && files.summaryStamp == summaryStamp && files.titleStamp == titleStamp)
            return files;
        changed = true;
        reads.filesRead += std::size_t(summaryStamp.exists) + std::size_t(titleStamp.exists);
        files = readMeetingFiles(folder, summaryStamp, titleStamp, settledBefore);
        files.seenIn = refreshes;
        return files;
    }

    void dropUnseen() {
        std::erase_if(meetings, [this](const auto& entry) { return entry.second.seenIn != refreshes; });
    }

    const std::optional<std::string>& markerOf(const fs::path& folder, MeetingFiles& files,
                                               std::int64_t settledBefore) {
        const Stamp stamp = stampAt(folder.native(), kJobIDFile);
        if (files.markerRead && files.markerSettled && stamp == files.markerStamp) return files.marker;
        changed = true;
        files.markerRead = true;
        files.markerStamp = stamp;
        files.markerSettled = settled(stamp, settledBefore);
        reads.filesRead += std::size_t(stamp.exists);
        files.marker = stamp.exists ? StorageService::jobIDMarker(folder) : std::nullopt;
        return files.marker;
    }
};

RecentMeetingsLoader::RecentMeetingsLoader(fs::path meetingsDirectory, std::chrono::nanoseconds settleTime)
    : meetingsDirectory_(std::move(meetingsDirectory)),
      settleNanoseconds_(settleTime.count()),
      cache_(std::make_unique<Cache>()) {}

RecentMeetingsLoader::~RecentMeetingsLoader() = default;

RecentMeetingsLoader::Reads RecentMeetingsLoader::lastReads() const {
    const std::lock_guard lock(mutex_);
    return cache_->reads;
}

std::vector<RecentMeeting> RecentMeetingsLoader::load(StorageServiceProtocol& storageService,
                                                      JobRepositoryProtocol& jobRepository,
                                                      std::size_t limit) {
    const std::vector<Job> jobs = jobRepository.load();
    return load(storageService.meetingsDirectoryURL(), jobs, limit);
}

std::vector<RecentMeeting> RecentMeetingsLoader::load(const fs::path& meetingsDirectory,
                                                      const std::vector<Job>& jobs, std::size_t limit) {
    return RecentMeetingsLoader(meetingsDirectory).refresh(jobs, limit);
}

std::vector<RecentMeeting> RecentMeetingsLoader::refresh(const std::vector<Job>& jobs, std::size_t limit) {
    return *sharedRefresh(jobs, limit);
}

RecentMeetingRows RecentMeetingsLoader::sharedRefresh(const std::vector<Job>& jobs, std::size_t limit) {
    const std::lock_guard lock(mutex_);
    const date::time_zone* zone = currentTimeZone();
    // The minutes of the names were read in the old zone.
    if (cache_->zone != zone) *cache_ = Cache{.zone = zone};
    Cache& cache = *cache_;
    cache.changed = false;
    cache.reads = {};
    const std::int64_t settledBefore = wallClockNow() - settleNanoseconds_;

    const auto& days = cache.dayNames(meetingsDirectory_, settledBefore);
    if (!days) {
        cache.meetings.clear();
        return sharedRows();
    }
    // The day listings' own entries, not copies: each day is listed at most once in a refresh, so
    // none of them moves before the list is built.
    std::vector<const Candidate*> candidates;
    const auto take = [&](const std::string& day) {
        for (const Candidate& meeting : cache.meetingsOf(meetingsDirectory_, day, settledBefore))
            candidates.push_back(&meeting);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate* a, const Candidate* b) { return byNameDescending(*a, *b); });
        if (candidates.size() > limit) candidates.resize(limit);
    };
    for (const std::string& day : cache.otherDays) take(day);
    for (const std::string& day : cache.datedDays) {
        // Every name in this day folder and the older ones sorts below the last one kept.
        if (candidates.size() >= limit &&
            (limit == 0 || candidates.back()->name.compare(0, day.size(), day) > 0))
            break;
        take(day);
    }

    ++cache.refreshes;
    std::vector<MeetingFiles*> read;
    read.reserve(candidates.size());
    for (const Candidate* candidate : candidates) {
        read.push_back(&cache.filesOf(candidate->folder, settledBefore));
        if (read.back()->markerRead) cache.markerOf(candidate->folder, *read.back(), settledBefore);
    }
    // The entries of `read` stay put: only folders that are not among them go.
    cache.dropUnseen();
    if (!cache.changed && cache.rows && sameFacts(cache.rowsJobs, jobs) && cache.rowsLimit == limit)
        return cache.rows;

    const JobIndex index(jobs, zone);
    std::vector<std::vector<std::size_t>> exact;
    std::unordered_set<std::size_t> claimed;
    exact.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = *candidates[i];
        exact.push_back(index.exactMatches(candidate, [&]() -> const std::optional<std::string>& {
            return cache.markerOf(candidate.folder, *read[i], settledBefore);
        }));
        claimed.insert(exact.back().begin(), exact.back().end());
    }

    std::vector<RecentMeeting> rows;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = *candidates[i];
        MeetingFiles& files = *read[i];
        const Job* job = index.best(exact[i].empty() ? index.minuteMatches(candidate, claimed) : exact[i]);
        const bool inProgress = candidate.name.find(kInProgress) != std::string::npos;
        // A recording that never finished and that no job claims by name, id or marker: it stays
        // on disk for start-up recovery, out of the list. Once recovery has marked its job failed,
        // it is listed as failed like any other meeting, so that its kept audio can be found.
        if (inProgress && !files.hasSummary && (!job || (job->isTerminal() && exact[i].empty()))) continue;

        RecentMeeting row;
        row.id = candidate.folder.string();
        if (files.customTitle)
            row.title = *files.customTitle;
        else if (files.summaryTitle)
            row.title = *files.summaryTitle;
        else
            row.title = candidate.name;
        row.timestamp = candidate.timestamp;
        row.status = meetingStatus(files.summaryStatus, job);
        row.folderURL = candidate.folder;
        if (files.hasSummary) row.summaryURL = candidate.folder / kSummaryFile;
        if (job) row.jobId = job->id;
        if (job && job->isTerminal() && job->error) {
            // A summary's record ends with the run's settings, which are for the log.
            const std::string& message = job->error->message;
            row.statusDetail = job->error->code == JobErrorCode::summaryAPIFailed
                                   ? message.substr(0, message.rfind(kSummarySettingsTail))
                                   : message;
        }
        // Only audio a track lacks marks the row: a quiet track is no loss.
        row.hasAudioGaps = job && std::ranges::any_of(job->warnings, RecordingWarnings::toldLostAudio);
        // A job of the same minute alone does not claim the folder: it may be another meeting's.
        row.claimedByFinishedJob = job && job->isTerminal() && !exact[i].empty();
        if (files.renamedFor != row.title) {
            files.renamedName = StorageService::renamedCompletedFolderName(candidate.name, row.title);
            files.renamedFor = row.title;
        }
        row.needsFolderRename = !row.isBusy() && files.renamedName != candidate.name;
        rows.push_back(std::move(row));
    }
    cache.rows = sharedRows(std::move(rows));
    cache.rowsJobs = factsOf(jobs);
    cache.rowsLimit = limit;
    return cache.rows;
}

}  // namespace corvane
