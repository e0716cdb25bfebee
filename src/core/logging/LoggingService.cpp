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
#include "core/common/TimeFormat.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR"};

const Regex& apiKeyPattern() {
    static const Regex pattern(R"((X-API-Key\s*[:=]\s*)([^\s,;]+))", Regex::Options{.caseless = true});
    return pattern;
}

// Credentials of an Authorization header would otherwise reach the file in the clear.
const Regex& authorizationPattern() {
    static const Regex pattern(R"((Authorization\s*[:=]\s*(?:Bearer|Basic)\s+)([^\s,;]+))",
                               Regex::Options{.caseless = true});
    return pattern;
}

// The message as valid UTF-8: each ill-formed sequence becomes U+FFFD, as the line format
// requires UTF-8 and the mask can only run over valid text (which also keeps a credential
// from slipping past it behind a stray byte).
std::string withValidUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t valid = 1;
        while (length != 0 && valid < length && i + valid < text.size()) {
            const unsigned char c = byte(i + valid);
            const bool fits = valid == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
            if (!fits) break;
            ++valid;
        }
        if (length != 0 && valid == length)
            out.append(text.substr(i, length));
        else
            out.append("\xEF\xBF\xBD");
        i += valid;
    }
    return out;
}

// The per-user folder that the test runner's variables move the log into, when they are set.
std::optional<fs::path> testRunnerRoot() {
    if (!std::getenv("XCTestConfigurationFilePath") && !std::getenv("XCTestBundlePath")) return std::nullopt;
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
      privateRoot_(logsDirectoryURL ? std::nullopt : testRunnerRoot()),
      timeZone_(currentTimeZone()) {}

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
    const std::string once = apiKeyPattern().replaceAll(withValidUTF8(message), "$1***");
    return authorizationPattern().replaceAll(once, "$1***");
}

std::string LoggingService::makeLine(std::string_view message, LogLevel level,
                                     std::string_view component) const {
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

void LoggingService::log(std::string_view message, LogLevel level, std::string_view component) {
    // The time is taken in turn, so the lines of the file stay in time order.
    std::lock_guard lock(mutex_);
    try {
        const std::string line = makeLine(message, level, component);
        if (privateRoot_) {
            createPrivateDirectories(*privateRoot_);
            requirePrivateFolder(*privateRoot_);
        }
        createPrivateDirectories(logsDirectoryURL_);
        const fs::path file = logsDirectoryURL_ / logFileName;
        rotateLogFileIfNeeded(file, line.size());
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

void LoggingService::rotateLogFileIfNeeded(const fs::path& file, std::uintmax_t incomingDataSize) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    const auto size = fs::file_size(file);  // throws: an unreadable size is an error
    if (size + incomingDataSize <= maximumFileSize) return;
    const fs::path rotated = logsDirectoryURL_ / rotatedLogFileName;
    if (fs::exists(rotated)) fs::remove(rotated);
    fs::rename(file, rotated);
}

void LoggingService::appendLine(std::string_view line, const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        writeFileAtomically(file, line);
        return;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw fs::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw fs::filesystem_error("write", file, std::error_code(err, std::generic_category()));
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

}  // namespace corvane
