#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace corvane {

// The one application log, "app.log": a line per call, rotated to one older copy, with
// credentials masked. Its line format is read back by the logs route and the dashboard.
// Thread-safe; a failure to log never reaches the caller, only the standard error stream.
class LoggingService {
  public:
    enum class LogLevel { debug, info, warn, error };

    static constexpr std::uintmax_t maximumFileSize = 5'242'880;
    static constexpr std::string_view logFileName = "app.log";
    static constexpr std::string_view rotatedLogFileName = "app.log.1";

    // None selects the default logs folder.
    explicit LoggingService(std::optional<std::filesystem::path> logsDirectoryURL = std::nullopt);
    virtual ~LoggingService();
    LoggingService(const LoggingService&) = delete;
    LoggingService& operator=(const LoggingService&) = delete;

    virtual void log(std::string_view message, LogLevel level, std::string_view component);
    // Writes only the first time this logger sees `key`.
    virtual void logOnce(std::string_view message, LogLevel level, std::string_view component,
                         std::string_view key);

    const std::filesystem::path& logsDirectoryURL() const { return logsDirectoryURL_; }

    // The process-wide logger, in the default logs folder.
    static std::shared_ptr<LoggingService> shared();
    // "~/corvane/logs", or a private per-user folder under the temporary folder when a test
    // runner's variables are set.
    static std::filesystem::path defaultLogsDirectory();
    // The message with API keys and authorization credentials replaced by "***".
    static std::string masked(std::string_view message);

  private:
    std::string makeLine(std::string_view message, LogLevel level, std::string_view component) const;
    // Opens "app.log" for appending (creating the folders and the file when missing) and
    // fills `st` with what it is.
    void openFile(const std::filesystem::path& file, struct stat& st);
    void closeFile();
    void rotate(const std::filesystem::path& file);
    void appendLine(std::string_view line, const std::filesystem::path& file);

    std::filesystem::path logsDirectoryURL_;
    // A test run's per-user folder, checked to be ours alone whenever the log is opened:
    // if the folder is swapped, "app.log" under it is another file, which reopens.
    std::optional<std::filesystem::path> privateRoot_;
    // Looked up at the first line, not at construction: the system's zone reads the zone
    // database, which the program's start would wait for before its tray icon is up.
    mutable std::once_flag timeZoneOnce_;
    mutable const date::time_zone* timeZone_ = nullptr;
    std::mutex mutex_;
    std::set<std::string, std::less<>> loggedKeys_;
    // "app.log", kept open between lines; -1 until the first line or after a failure.
    int fd_ = -1;
    std::uint64_t fileDevice_ = 0;
    std::uint64_t fileInode_ = 0;
};

std::string_view toString(LoggingService::LogLevel level);
std::optional<LoggingService::LogLevel> logLevelFromString(std::string_view text);

}  // namespace corvane
