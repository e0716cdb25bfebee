#include "core/storage/JobRepository.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/SetAsideFiles.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kComponent = "Storage";
constexpr std::string_view kCorruptPrefix = "jobs.json.corrupt-";
constexpr int kFormatVersion = 1;

std::string describe(const std::exception& e) {
    return e.what();
}

std::vector<Job> decodeJobsFile(const std::string& bytes) {
    const auto root = parseJsonDocument(bytes);
    requireObject(root);
    for (const char* key : {"version", "updatedAt", "jobs"})
        if (!root.contains(key) || root.at(key).is_null())
            throw JsonDecodeError(std::string("missing member \"") + key + "\"");
    std::int64_t version = 0;
    readField(root, "version", version);
    std::string updatedAt;
    readField(root, "updatedAt", updatedAt);
    if (!parseISO8601(updatedAt)) throw JsonDecodeError("updatedAt: not an ISO-8601 date");
    std::vector<Job> jobs;
    readField(root, "jobs", jobs);
    return jobs;
}

// The file as nlohmann's dump(2) writes {"jobs", "updatedAt", "version"}, written directly:
// building the whole tree first cost most of an update. Each job's text is taken from
// `reuse` when it gives one (the same job's text in an earlier file), else encoded; `jobTexts`
// gets where each job's text lies. False when a text is not valid UTF-8.
template <typename Reuse>
bool encodeJobsFile(const std::vector<Job>& jobs, const std::string& updatedAt, std::string& bytes,
                    std::vector<std::pair<std::size_t, std::size_t>>& jobTexts, Reuse reuse) {
    bytes.clear();
    jobTexts.clear();
    jobTexts.reserve(jobs.size());
    bytes.reserve(512 * jobs.size() + 128);
    bytes += "{\n  \"jobs\": ";
    if (jobs.empty()) {
        bytes += "[]";
    } else {
        bytes += '[';
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            bytes += i == 0 ? "\n    " : ",\n    ";
            const std::size_t start = bytes.size();
            if (const std::optional<std::string_view> text = reuse(i)) {
                bytes += *text;
            } else if (!appendJobJSON(bytes, jobs[i], 2)) {
                return false;
            }
            jobTexts.emplace_back(start, bytes.size() - start);
        }
        bytes += "\n  ]";
    }
    bytes += ",\n  \"updatedAt\": \"" + updatedAt + "\",\n  \"version\": " + std::to_string(kFormatVersion) +
             "\n}";
    return true;
}

// A date as written (whole seconds) and read back; false for one the reader refuses.
bool asReadBack(TimePoint& time) {
    using std::chrono::seconds;
    constexpr auto limit = std::chrono::duration_cast<seconds>(TimePoint::duration::max()) - seconds(1);
    const seconds whole = std::chrono::floor<seconds>(time.time_since_epoch());
    if (whole > limit || whole < -limit) return false;
    time = TimePoint(std::chrono::duration_cast<TimePoint::duration>(whole));
    return true;
}

}  // namespace

JobRepository::JobRepository(std::shared_ptr<LoggingService> loggingService, std::int64_t historyLimit,
                             std::optional<fs::path> homeDirectory, std::shared_ptr<const Clock> clock)
    : loggingService_(std::move(loggingService)),
      historyLimit_(historyLimit < 1 ? defaultHistoryLimit : historyLimit),
      homeDirectory_(std::move(homeDirectory)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      timeZone_(currentTimeZone()) {}

JobRepository::SharedFile& JobRepository::sharedFile() const {
    // One lock per jobs file for the whole process, whichever repository object asks: two
    // objects on one file must not interleave a read-change-write (or share the temporary).
    // A process touches very few jobs files, so the locks are simply kept.
    static std::mutex registryMutex;
    static std::map<std::string, SharedFile> files;
    const fs::path url = jobsFileURL();
    // Resolving the links of the path costs a system call per folder, on every call of a busy
    // local API: the answer is kept for as long as the path is the same.
    {
        std::lock_guard lock(sharedFileMutex_);
        if (sharedFile_ && sharedFileURL_ == url) return *sharedFile_;
    }
    std::error_code ec;
    fs::path key = fs::weakly_canonical(url, ec);
    if (ec) key = fs::absolute(url).lexically_normal();
    SharedFile* shared = nullptr;
    {
        std::lock_guard lock(registryMutex);
        shared = &files[key.string()];
    }
    std::lock_guard lock(sharedFileMutex_);
    sharedFileURL_ = url;
    sharedFile_ = shared;
    return *shared;
}

fs::path JobRepository::jobsFileURL() const {
    return (homeDirectory_ ? *homeDirectory_ : currentHomeDirectory()) / "corvane" / "state" / "jobs.json";
}

namespace {

bool newerThan(const Job& a, const Job& b) {
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id > b.id;
}

// The one job at `index` changed in a list otherwise newest first: moved to where a stable sort
// would put it, without sorting the rest again. Returns where it went.
std::size_t moveIntoOrder(std::vector<Job>& jobs, std::size_t index) {
    const auto at = jobs.begin() + static_cast<std::ptrdiff_t>(index);
    const auto before = std::upper_bound(jobs.begin(), at, *at, newerThan);
    if (before != at) {
        std::rotate(before, at, at + 1);
        return static_cast<std::size_t>(before - jobs.begin());
    }
    const auto after = std::lower_bound(at + 1, jobs.end(), *at, newerThan);
    std::rotate(at, at + 1, after);
    return static_cast<std::size_t>(after - jobs.begin()) - 1;
}

std::shared_ptr<const std::vector<Job>> emptyJobs() {
    static const auto empty = std::make_shared<const std::vector<Job>>();
    return empty;
}

}  // namespace

void JobRepository::sortNewestFirst(std::vector<Job>& jobs) {
    // A list read back or just changed in one place is nearly always in order already.
    if (!std::is_sorted(jobs.begin(), jobs.end(), newerThan))
        std::stable_sort(jobs.begin(), jobs.end(), newerThan);
}

std::vector<Job> JobRepository::trim(std::vector<Job> jobs) const {
    sortNewestFirst(jobs);
    if (jobs.size() > static_cast<std::size_t>(historyLimit_))
        jobs.resize(static_cast<std::size_t>(historyLimit_));
    return jobs;
}

void JobRepository::writeLog(const PendingLog& lines) const {
    for (const auto& [message, level] : lines) loggingService_->log(message, level, kComponent);
}

template <typename Read>
auto JobRepository::readLocked(Read read) {
    PendingLog lines;
    auto result = [&] {
        SharedFile& shared = sharedFile();
        std::lock_guard lock(shared.lock);
        const auto jobs = loadLocked(shared, lines);
        return read(jobs ? *jobs : *emptyJobs());
    }();
    writeLog(lines);
    return result;
}

std::vector<Job> JobRepository::load() {
    return readLocked([](const std::vector<Job>& jobs) { return jobs; });
}

std::shared_ptr<const std::vector<Job>> JobRepository::snapshot() {
    PendingLog lines;
    std::shared_ptr<const std::vector<Job>> jobs;
    {
        SharedFile& shared = sharedFile();
        std::lock_guard lock(shared.lock);
        jobs = loadLocked(shared, lines);
        if (cache_ && cache_->jobs == jobs) cache_->handedOut = true;
    }
    writeLog(lines);
    return jobs ? jobs : emptyJobs();
}

std::shared_ptr<const std::vector<Job>> JobRepository::loadLocked(SharedFile& shared, PendingLog& lines) {
    const fs::path path = jobsFileURL();
    // Taken before the read: a change made during it shows as another version next time.
    const std::uint64_t writes = shared.writes;
    const auto version = fileVersion(path);
    if (version && cache_ && cache_->writes == writes && cache_->version == *version) return cache_->jobs;
    cache_.reset();
    if (!somethingExistsAt(path)) {
        try {
            persist(shared, {});
        } catch (const std::exception& e) {
            lines.emplace_back("Failed to create jobs state at " + path.string() + ": " + describe(e),
                               LoggingService::LogLevel::error);
        }
        return emptyJobs();
    }

    std::optional<std::string> bytes;
    try {
        bytes = readFileIfExists(path);
    } catch (const std::exception& e) {
        // Too many open files or an I/O error says nothing about the file: it stays for the
        // next call (and for recovery), and nothing is written in its place.
        lines.emplace_back("Failed to read jobs state at " + path.string() + ": " + describe(e),
                           LoggingService::LogLevel::error);
        return nullptr;
    }
    if (!bytes) return emptyJobs();  // removed since the look above
    try {
        std::shared_ptr<const std::vector<Job>> jobs =
            std::make_shared<std::vector<Job>>(trim(decodeJobsFile(*bytes)));
        if (version) cache_ = CachedJobs{*version, writes, jobs};
        return jobs;
    } catch (const std::exception&) {
        // The reason is not logged: the set-aside copy keeps the evidence.
    }

    fs::path setAside;
    try {
        setAside = moveCorruptedFile();
    } catch (const std::exception& e) {
        lines.emplace_back("Failed to recover jobs state at " + path.string() + ": " + describe(e),
                           LoggingService::LogLevel::error);
        return emptyJobs();
    }
    lines.emplace_back(
        "Corrupted jobs state moved to " + setAside.filename().string() + ". Resetting jobs state.",
        LoggingService::LogLevel::warn);
    recordSetAsideFile(SetAsideFileKind::jobs, setAside);
    try {
        persist(shared, {});
    } catch (const std::exception& e) {
        lines.emplace_back("Failed to recover jobs state at " + path.string() + ": " + describe(e),
                           LoggingService::LogLevel::error);
    }
    return emptyJobs();
}

fs::path JobRepository::moveCorruptedFile() {
    const fs::path path = jobsFileURL();
    const std::string base =
        std::string(kCorruptPrefix) + formatTime(clock_->now(), timeZone_, "%Y%m%d-%H%M%S");
    // An earlier set-aside copy is evidence of an earlier loss: take the next free name
    // rather than replacing it, and let the kernel refuse a name taken in the meantime.
    for (int n = 1;; ++n) {
        const fs::path candidate = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (renameWithoutReplacing(path, candidate)) return candidate;
    }
}

void JobRepository::persist(SharedFile& shared, std::vector<Job> jobs, std::optional<OneJobMoved> moved) {
    std::optional<LastWrite> last = std::move(lastWrite_);
    lastWrite_.reset();
    if (!moved) last.reset();
    cache_.reset();
    const bool wasSorted = std::is_sorted(jobs.begin(), jobs.end(), newerThan);
    std::vector<Job> kept = trim(std::move(jobs));
    if (!wasSorted) last.reset();
    const std::string updatedAt = formatISO8601UTC(clock_->now());
    LastWrite written;
    // Where the job now at `index` stood in the last list: after it when the changed job moved
    // up past it, before it when the changed job moved down.
    const auto reuse = [&](std::size_t index) -> std::optional<std::string_view> {
        if (!last || index == moved->to) return std::nullopt;
        std::size_t before = index;
        if (moved->from < moved->to && index >= moved->from && index < moved->to) before = index + 1;
        if (moved->to < moved->from && index > moved->to && index <= moved->from) before = index - 1;
        if (before >= last->jobTexts.size()) return std::nullopt;
        const auto [offset, length] = last->jobTexts[before];
        return std::string_view(last->bytes).substr(offset, length);
    };
    bool readsBackAsGiven = encodeJobsFile(kept, updatedAt, written.bytes, written.jobTexts, reuse);
    std::string& bytes = written.bytes;
    if (!readsBackAsGiven) {
        written.jobTexts.clear();
        // Texts from outside (tool output in warnings) may hold stray bytes; they must not cost
        // the whole file. Such a file reads back other than the jobs given, so it is not kept.
        nlohmann::json root = nlohmann::json::object();
        root["version"] = kFormatVersion;
        root["updatedAt"] = updatedAt;
        root["jobs"] = kept;
        try {
            bytes = root.dump(2);
            readsBackAsGiven = true;
        } catch (const nlohmann::json::type_error&) {
            bytes = root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }

    const fs::path path = jobsFileURL();
    // Earlier builds wrote through this fixed name; a crash may have left one behind.
    fs::path legacyTemporary = path;
    legacyTemporary += ".tmp";
    if (somethingExistsAt(legacyTemporary)) fs::remove(legacyTemporary);
    ++shared.writes;
    // Replaced in one step: readers see the old file or the new one.
    writeFileAtomically(path, bytes);
    // Under the file's lock no call of this process can replace the file before this stat.
    const auto version = fileVersion(path);
    if (!readsBackAsGiven || !version) return;
    // Kept as the file reads back: every member is written, and dates in whole seconds.
    for (Job& job : kept) {
        if (!asReadBack(job.createdAt) || !asReadBack(job.updatedAt) ||
            (job.completedAt && !asReadBack(*job.completedAt)))
            return;  // the next call reads the file
    }
    cache_ = CachedJobs{*version, shared.writes, std::make_shared<std::vector<Job>>(std::move(kept))};
    if (!written.jobTexts.empty()) {
        written.version = *version;
        written.writes = shared.writes;
        lastWrite_ = std::move(written);
    }
}

void JobRepository::save(const std::vector<Job>& jobs) {
    PendingLog lines;
    {
        SharedFile& shared = sharedFile();
        std::lock_guard lock(shared.lock);
        persistLogging(shared, jobs, lines);
    }
    writeLog(lines);
}

void JobRepository::upsert(const Job& job) {
    PendingLog lines;
    {
        SharedFile& shared = sharedFile();
        std::lock_guard lock(shared.lock);
        if (auto current = loadLocked(shared, lines)) {
            // A list only the cache held was made changeable: it is taken over instead of copied.
            const bool ownedHere = cache_ && cache_->jobs == current && !cache_->handedOut;
            // The last write's texts serve only a list made from the very list that write left.
            const bool lastWritten = lastWrite_ && cache_ && cache_->jobs == current &&
                                     cache_->writes == lastWrite_->writes &&
                                     cache_->version == lastWrite_->version;
            cache_.reset();
            std::vector<Job> jobs;
            if (ownedHere)
                jobs = std::move(const_cast<std::vector<Job>&>(*current));
            else
                jobs = *current;
            current.reset();
            const auto it =
                std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == job.id; });
            const auto from = static_cast<std::size_t>(it - jobs.begin());
            if (it != jobs.end()) {
                *it = job;
            } else {
                jobs.push_back(job);
            }
            const std::size_t to = moveIntoOrder(jobs, from);
            persistLogging(shared, std::move(jobs), lines,
                           lastWritten ? std::optional(OneJobMoved{from, to}) : std::nullopt);
        } else {
            // Saving the one job would replace every job the file holds.
            lines.emplace_back("Failed to save jobs state to " + jobsFileURL().string() +
                                   ": the jobs file could not be read",
                               LoggingService::LogLevel::error);
        }
    }
    writeLog(lines);
}

std::optional<Job> JobRepository::get(std::string_view id) {
    return readLocked([id](const std::vector<Job>& jobs) -> std::optional<Job> {
        for (const Job& job : jobs)
            if (job.id == id) return job;
        return std::nullopt;
    });
}

void JobRepository::remove(std::string_view id) {
    PendingLog lines;
    {
        SharedFile& shared = sharedFile();
        std::lock_guard lock(shared.lock);
        // A file that could not be read is not written over with what little is known.
        const auto current = loadLocked(shared, lines);
        const auto matches = [&](const Job& job) { return job.id == id; };
        if (current && std::any_of(current->begin(), current->end(), matches)) {
            std::vector<Job> jobs;
            jobs.reserve(current->size());
            std::copy_if(current->begin(), current->end(), std::back_inserter(jobs),
                         [&](const Job& job) { return !matches(job); });
            persistLogging(shared, std::move(jobs), lines);
        }
    }
    writeLog(lines);
}

void JobRepository::persistLogging(SharedFile& shared, std::vector<Job> jobs, PendingLog& lines,
                                   std::optional<OneJobMoved> moved) {
    try {
        persist(shared, std::move(jobs), moved);
    } catch (const std::exception& e) {
        lines.emplace_back("Failed to save jobs state to " + jobsFileURL().string() + ": " + describe(e),
                           LoggingService::LogLevel::error);
    }
}

}  // namespace corvane
