#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/Clock.hpp"
#include "core/common/FileSystem.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"

struct stat;

namespace date {
class time_zone;
}

namespace corvane {

// The jobs file "corvane/state/jobs.json": the only code that reads or writes it. Keeps the
// jobs last read or written and reads the file again only when it is another file, or its
// size or modification time changed, or another repository object of the process wrote it
// (so a change by anyone else is seen); every change writes it whole through a temporary
// file and a rename. Never fails, and logs what goes wrong. A file whose content does not
// decode is set aside, never deleted; one that could not be read (too many open files, an I/O
// error) is left alone, loads as empty, and is not written over by an upsert. Calls on one jobs file are
// serialized across every repository object of the process (a lock per file, not per object), so an upsert's
// read, change and write is never interleaved with another call, whoever made the repository.
class JobRepository final : public JobRepositoryProtocol {
  public:
    static constexpr std::int64_t defaultHistoryLimit = 500;

    // A history limit below 1 means the default: no setting may empty the history.
    // `homeDirectory` none means the current user's home folder; `clock` none the system clock.
    explicit JobRepository(std::shared_ptr<LoggingService> loggingService,
                           std::int64_t historyLimit = defaultHistoryLimit,
                           std::optional<std::filesystem::path> homeDirectory = std::nullopt,
                           std::shared_ptr<const Clock> clock = nullptr);

    std::vector<Job> load() override;
    std::shared_ptr<const std::vector<Job>> snapshot() override;
    void save(const std::vector<Job>& jobs) override;
    void upsert(const Job& job) override;
    std::optional<Job> get(std::string_view id) override;
    void remove(std::string_view id) override;

    std::int64_t historyLimit() const { return historyLimit_; }
    std::filesystem::path jobsFileURL() const;

    // Newest first: later updatedAt, then later createdAt, then the greater id; stable.
    static void sortNewestFirst(std::vector<Job>& jobs);

  private:
    // What the process shares about one jobs file, whichever repository object asks.
    struct SharedFile {
        std::mutex lock;
        // Counts this process's writes: a freed inode can come back with the same size and
        // time stamp (within the clock's tick), which the file's version alone would miss.
        std::uint64_t writes = 0;
    };
    struct CachedJobs {
        FileVersion version;
        std::uint64_t writes = 0;
        // Trimmed and newest first; once a caller of snapshot() holds it, never changed.
        std::shared_ptr<const std::vector<Job>> jobs;
        // Until snapshot() hands the list out, only this object reaches it, so an upsert may
        // take it over instead of copying. Counting its owners would not do: a reader on
        // another thread may be letting go of its share just then.
        bool handedOut = false;
    };

    // The bytes this object last wrote and where each job's text lies in them: an upsert copies
    // the text of the jobs it did not change instead of encoding them again. Valid only while the
    // cache is that same write's.
    struct LastWrite {
        FileVersion version;
        std::uint64_t writes = 0;
        std::string bytes;
        std::vector<std::pair<std::size_t, std::size_t>> jobTexts;  // offset and length, in list order
    };
    // An upsert's list: the list last written with the job at `from` (its size for a new job)
    // changed and moved to `to`.
    struct OneJobMoved {
        std::size_t from;
        std::size_t to;
    };

    // Lines gathered under the lock and written after it, so the log never waits on the file.
    using PendingLog = std::vector<std::pair<std::string, LoggingService::LogLevel>>;

    // None when the file is there but could not be read.
    std::shared_ptr<const std::vector<Job>> loadLocked(SharedFile& shared, PendingLog& lines);
    // `read` called on the current list under the file's lock (none when it could not be read).
    template <typename Read>
    auto readLocked(Read read);
    void persist(SharedFile& shared, std::vector<Job> jobs, std::optional<OneJobMoved> moved = std::nullopt);
    // persist, with a failure noted for the log instead of thrown.
    void persistLogging(SharedFile& shared, std::vector<Job> jobs, PendingLog& lines,
                        std::optional<OneJobMoved> moved = std::nullopt);
    void writeLog(const PendingLog& lines) const;
    std::filesystem::path moveCorruptedFile();
    std::vector<Job> trim(std::vector<Job> jobs) const;

    std::shared_ptr<LoggingService> loggingService_;
    std::int64_t historyLimit_;
    std::optional<std::filesystem::path> homeDirectory_;
    std::shared_ptr<const Clock> clock_;
    const date::time_zone* timeZone_;
    // Read and written only under the file's lock.
    std::optional<CachedJobs> cache_;
    std::optional<LastWrite> lastWrite_;
    // The process-wide state of this repository's jobs file.
    SharedFile& sharedFile() const;
    mutable std::mutex sharedFileMutex_;
    mutable std::filesystem::path sharedFileURL_;
    mutable SharedFile* sharedFile_ = nullptr;
};

}  // namespace corvane
