#include "core/storage/JobRepository.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kComponent = "Storage";
constexpr std::string_view kCorruptPrefix = "jobs.json.corrupt-";
constexpr int kFormatVersion = 1;

[[noreturn]] void fail(const char* step, const fs::path& path, int err) {
    throw fs::filesystem_error(step, path, std::error_code(err, std::generic_category()));
}

// Whether anything (even a dangling link) stands at the path; an unanswerable question
// counts as yes, so that a later step reports the real error.
bool somethingExistsAt(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec) return ec != std::errc::no_such_file_or_directory;
    return status.type() != fs::file_type::not_found;
}

void writeNewPrivateFile(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("open", path, errno);
    int err = 0;
    if (::fchmod(fd, 0600) != 0) err = errno;
    for (std::string_view rest = bytes; err == 0 && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) fail("write", path, err);
}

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

}  // namespace

JobRepository::JobRepository(std::shared_ptr<LoggingService> loggingService, std::int64_t historyLimit,
                             std::optional<fs::path> homeDirectory, std::shared_ptr<const Clock> clock)
    : loggingService_(std::move(loggingService)),
      historyLimit_(historyLimit < 1 ? defaultHistoryLimit : historyLimit),
      homeDirectory_(std::move(homeDirectory)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      timeZone_(currentTimeZone()) {}

std::mutex& JobRepository::fileLock() const {
    // One lock per jobs file for the whole process, whichever repository object asks: two
    // objects on one file must not interleave a read-change-write (or share the temporary).
    // A process touches very few jobs files, so the locks are simply kept.
    static std::mutex registryMutex;
    static std::map<std::string, std::mutex> locks;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(jobsFileURL(), ec);
    if (ec) key = fs::absolute(jobsFileURL()).lexically_normal();
    std::lock_guard lock(registryMutex);
    return locks[key.string()];
}

fs::path JobRepository::jobsFileURL() const {
    return (homeDirectory_ ? *homeDirectory_ : currentHomeDirectory()) / "corvane" / "state" / "jobs.json";
}

void JobRepository::sortNewestFirst(std::vector<Job>& jobs) {
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
        if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
        if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
        return a.id > b.id;
    });
}

std::vector<Job> JobRepository::trim(std::vector<Job> jobs) const {
    sortNewestFirst(jobs);
    if (jobs.size() > static_cast<std::size_t>(historyLimit_))
        jobs.resize(static_cast<std::size_t>(historyLimit_));
    return jobs;
}

std::vector<Job> JobRepository::load() {
    std::lock_guard lock(fileLock());
    return loadLocked();
}

std::vector<Job> JobRepository::loadLocked() {
    const fs::path path = jobsFileURL();
    if (!somethingExistsAt(path)) {
        try {
            persist({});
        } catch (const std::exception& e) {
            loggingService_->log("Failed to create jobs state at " + path.string() + ": " + describe(e),
                                 LoggingService::LogLevel::error, kComponent);
        }
        return {};
    }

    try {
        const auto bytes = readFileIfExists(path);
        if (!bytes)
            throw fs::filesystem_error("read", path,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        return trim(decodeJobsFile(*bytes));
    } catch (const std::exception&) {
        // The reason is not logged: the set-aside copy keeps the evidence.
    }

    fs::path setAside;
    try {
        setAside = moveCorruptedFile();
    } catch (const std::exception& e) {
        loggingService_->log("Failed to recover jobs state at " + path.string() + ": " + describe(e),
                             LoggingService::LogLevel::error, kComponent);
        return {};
    }
    loggingService_->log(
        "Corrupted jobs state moved to " + setAside.filename().string() + ". Resetting jobs state.",
        LoggingService::LogLevel::warn, kComponent);
    try {
        persist({});
    } catch (const std::exception& e) {
        loggingService_->log("Failed to recover jobs state at " + path.string() + ": " + describe(e),
                             LoggingService::LogLevel::error, kComponent);
    }
    return {};
}

fs::path JobRepository::moveCorruptedFile() {
    const fs::path path = jobsFileURL();
    const std::string base =
        std::string(kCorruptPrefix) + formatTime(clock_->now(), timeZone_, "%Y%m%d-%H%M%S");
    // An earlier set-aside copy is evidence of an earlier loss: take the next free name
    // rather than replacing it, and let the kernel refuse a name taken in the meantime.
    for (int n = 1;; ++n) {
        const fs::path candidate = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (somethingExistsAt(candidate)) continue;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without no-replace renames; the existence check above must do.
            if (::rename(path.c_str(), candidate.c_str()) == 0) return candidate;
        }
        fail("move", path, errno);
    }
}

void JobRepository::persist(std::vector<Job> jobs) {
    nlohmann::json root = nlohmann::json::object();
    root["version"] = kFormatVersion;
    root["updatedAt"] = formatISO8601UTC(clock_->now());
    root["jobs"] = trim(std::move(jobs));
    // Texts from outside (tool output in warnings) may hold stray bytes; they must not cost
    // the whole file.
    const std::string bytes = root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);

    const fs::path path = jobsFileURL();
    fs::path tmp = path;
    tmp += ".tmp";
    if (somethingExistsAt(tmp)) fs::remove(tmp);
    writeNewPrivateFile(tmp, bytes);
    // rename(2) replaces an existing jobs file in one step: readers see the old or the new.
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail("rename", path, errno);
}

void JobRepository::save(const std::vector<Job>& jobs) {
    std::lock_guard lock(fileLock());
    try {
        persist(jobs);
    } catch (const std::exception& e) {
        loggingService_->log("Failed to save jobs state to " + jobsFileURL().string() + ": " + describe(e),
                             LoggingService::LogLevel::error, kComponent);
    }
}

void JobRepository::upsert(const Job& job) {
    std::lock_guard lock(fileLock());
    auto jobs = loadLocked();
    const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == job.id; });
    if (it != jobs.end())
        *it = job;
    else
        jobs.push_back(job);
    try {
        persist(std::move(jobs));
    } catch (const std::exception& e) {
        loggingService_->log("Failed to save jobs state to " + jobsFileURL().string() + ": " + describe(e),
                             LoggingService::LogLevel::error, kComponent);
    }
}

std::optional<Job> JobRepository::get(std::string_view id) {
    std::lock_guard lock(fileLock());
    for (auto& job : loadLocked())
        if (job.id == id) return std::move(job);
    return std::nullopt;
}

}  // namespace corvane
