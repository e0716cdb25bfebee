#include "core/logging/LoggingService.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/Regex.hpp"
#include "core/common/TestRun.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/common/Unicode.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR"};

// A quoted value (the JSON form) runs to its closing quote; a bare one to the next space,
// comma or semicolon.
const Regex& apiKeyPattern() {
    static const Regex pattern(R"((X-API-Key"?\s*[:=]\s*(")?)((?(2)(?:[^"\\]|\\.)+|[^\s,;]+)))",
                               Regex::Options{.caseless = true});
    return pattern;
}

// Credentials of an Authorization header would otherwise reach the file in the clear.
const Regex& authorizationPattern() {
    static const Regex pattern(
        R"((Authorization"?\s*[:=]\s*(")?(?:Bearer|Basic|Token)\s+)((?(2)(?:[^"\\]|\\.)+|[^\s,;]+)))",
        Regex::Options{.caseless = true});
    return pattern;
}

// Whether `text` holds `word` (lower-case ASCII letters and '-') in any ASCII case. The
// patterns' names have no letter that another character folds to, so text without either name
// cannot match them.
bool containsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && (text[i + j] | 0x20) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

// The per-user folder that the log moves into in a test run.
std::optional<fs::path> testRunnerRoot() {
    if (!isTestRun()) return std::nullopt;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / ("corvane-tests-" + std::to_string(::getuid()));
}

// Anyone may create a folder of that name in the temporary folder before us; one that is
// not ours alone would let others read or plant our lines.
void requirePrivateFolder(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        throw fs::filesystem_error("inspect folder", dir, std::error_code(errno, std::generic_category()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw fs::filesystem_error("folder is not private to this user", dir,
                                   std::make_error_code(std::errc::permission_denied));
}

}  // namespace

std::string_view toString(LoggingService::LogLevel level) {
    return kLevelNames[static_cast<int>(level)];
}

std::optional<LoggingService::LogLevel> logLevelFromString(std::string_view text) {
    for (int i = 0; i < 4; ++i)
        if (kLevelNames[i] == text) return static_cast<LoggingService::LogLevel>(i);
    return std::nullopt;
}

LoggingService::LoggingService(std::optional<fs::path> logsDirectoryURL)
    : logsDirectoryURL_(logsDirectoryURL ? *logsDirectoryURL : defaultLogsDirectory()),
      privateRoot_(logsDirectoryURL ? std::nullopt : testRunnerRoot()) {}

fs::path LoggingService::defaultLogsDirectory() {
    // A per-user folder: a shared one would let another user read or plant our logs.
    if (const auto root = testRunnerRoot()) return *root / "logs";
    return currentHomeDirectoryOrWorkingDirectory() / "corvane" / "logs";
}

std::shared_ptr<LoggingService> LoggingService::shared() {
    static const auto instance = std::make_shared<LoggingService>();
    return instance;
}

std::string LoggingService::masked(std::string_view message) {
    // The line format requires UTF-8 and the mask can only run over valid text (which also
    // keeps a credential from slipping past it behind a stray byte).
    std::string text = Unicode::validUTF8(message);
    if (containsIgnoringCase(text, "x-api-")) text = apiKeyPattern().replaceAll(text, "$1***");
    if (containsIgnoringCase(text, "authorization")) text = authorizationPattern().replaceAll(text, "$1***");
    return text;
}

std::string LoggingService::makeLine(std::string_view message, LogLevel level,
                                     std::string_view component) const {
    std::call_once(timeZoneOnce_, [this] { timeZone_ = currentTimeZone(); });
    std::string line = formatISO8601(std::chrono::system_clock::now(), timeZone_);
    line += " [";
    line += toString(level);
    line += "] [";
    line += component;
    line += "] ";
    line += masked(message);
    line += '\n';
    return line;
}

LoggingService::~LoggingService() {
    closeFile();
}

void LoggingService::log(std::string_view message, LogLevel level, std::string_view component) {
    // The time is taken in turn, so the lines of the file stay in time order.
    std::lock_guard lock(mutex_);
    try {
        const std::string line = makeLine(message, level, component);
        const fs::path file = logsDirectoryURL_ / logFileName;
        struct stat st {};
        // The open file is still "app.log" unless someone moved, removed or replaced it.
        if (fd_ < 0 || ::stat(file.c_str(), &st) != 0 || st.st_dev != fileDevice_ ||
            st.st_ino != fileInode_) {
            closeFile();
            openFile(file, st);
        }
        if (static_cast<std::uintmax_t>(st.st_size) + line.size() > maximumFileSize) {
            rotate(file);
            openFile(file, st);
        }
        appendLine(line, file);
    } catch (const std::exception& e) {
        std::cerr << "LoggingService error: " << e.what() << '\n';
    }
}

void LoggingService::logOnce(std::string_view message, LogLevel level, std::string_view component,
                             std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        if (!loggedKeys_.emplace(key).second) return;
    }
    log(message, level, component);
}

void LoggingService::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LoggingService::openFile(const fs::path& file, struct stat& st) {
    if (privateRoot_) {
        createPrivateDirectories(*privateRoot_);
        requirePrivateFolder(*privateRoot_);
    }
    createPrivateDirectories(logsDirectoryURL_);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The umask may have narrowed the mode; a new log is exactly 0600.
        if (fd >= 0) ::fchmod(fd, 0600);
    }
    if (fd < 0) throw fs::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw fs::filesystem_error("inspect", file, std::error_code(err, std::generic_category()));
    }
    fd_ = fd;
    fileDevice_ = st.st_dev;
    fileInode_ = st.st_ino;
}

void LoggingService::rotate(const fs::path& file) {
    closeFile();
    const fs::path rotated = logsDirectoryURL_ / rotatedLogFileName;
    if (fs::exists(rotated)) fs::remove(rotated);
    fs::rename(file, rotated);
}

void LoggingService::appendLine(std::string_view line, const fs::path& file) {
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            closeFile();
            throw fs::filesystem_error("write", file, std::error_code(err, std::generic_category()));
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace corvane
