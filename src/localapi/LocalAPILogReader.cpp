#include "localapi/LocalAPILogReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/common/Regex.hpp"
#include "core/common/Unicode.hpp"
#include "core/common/UniqueFd.hpp"
#include "core/logging/LoggingService.hpp"
#include "localapi/LocalAPIHandlers.hpp"

namespace corvane::localapi {

namespace {

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A file's lines from its last to its first, read a block at a time from the end; only the
// lines already given and the one being assembled are held. What is appended after it was
// opened is not read.
class BackwardLines {
  public:
    explicit BackwardLines(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat status {};
        if (fd_ && ::fstat(fd_.get(), &status) == 0 && S_ISREG(status.st_mode))
            unread_ = static_cast<std::uint64_t>(status.st_size);
    }

    // The next line toward the start (without its line feed; empty lines included), valid
    // until the next call; none at the start of the file or when it cannot be read further.
    std::optional<std::string_view> previous() {
        while (true) {
            if (const auto feed = lastFeedBefore(end_); feed != std::string::npos) {
                const std::string_view line(buffer_.data() + feed + 1, end_ - feed - 1);
                end_ = feed;
                return line;
            }
            if (unread_ == 0) {
                if (done_) return std::nullopt;
                done_ = true;
                return std::string_view(buffer_.data(), end_);
            }
            if (!readBlockBefore()) return std::nullopt;
        }
    }

  private:
    static constexpr std::uint64_t kBlock = 64 * 1024;

    std::size_t lastFeedBefore(std::size_t end) const {
        const void* found = end == 0 ? nullptr : ::memrchr(buffer_.data(), '\n', end);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data())
                     : std::string::npos;
    }

    // Puts the block before what was read in front of the unfinished line left of it.
    bool readBlockBefore() {
        const auto size = std::min(kBlock, unread_);
        std::string block(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const auto n =
                ::pread(fd_.get(), block.data() + got, size - got, static_cast<off_t>(unread_ - size + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // shrunk or unreadable: what was given stands
            got += static_cast<std::size_t>(n);
        }
        unread_ -= size;
        block.append(buffer_, 0, end_);
        buffer_ = std::move(block);
        end_ = buffer_.size();
        return true;
    }

    UniqueFd fd_;
    std::uint64_t unread_ = 0;
    std::string buffer_;
    std::size_t end_ = 0;  // what of buffer_ is not given yet
    bool done_ = false;
};

}  // namespace

LocalAPILogReader::LocalAPILogReader(std::filesystem::path logsDirectory)
    : logsDirectory_(std::move(logsDirectory)) {}

std::vector<std::string> LocalAPILogReader::recentLogLines() const {
    std::vector<std::string> out;
    for (const auto name : {LoggingService::rotatedLogFileName, LoggingService::logFileName}) {
        std::ifstream in(logsDirectory_ / name, std::ios::binary);
        if (!in) continue;
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!Unicode::isValidUTF8(text)) continue;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    return out;
}

std::optional<ParsedLogLine> LocalAPILogReader::parseLogLine(std::string_view line) {
    static const Regex pattern(R"(^([^ ]+) \[([A-Z]+)\] \[([^\]]+)\] (.*)$)");
    const auto match = pattern.firstMatch(line);
    if (!match || match->groups[0]->text.size() != line.size()) return std::nullopt;
    const auto timestamp = LocalAPIHandlers::parseISO8601(match->group(1));
    if (!timestamp) return std::nullopt;
    return ParsedLogLine{*timestamp, std::string(match->group(2)), std::string(match->group(3)),
                         std::string(match->group(4))};
}

HTTPResponse LocalAPILogReader::handleRecentLogs(const HTTPRequest& request) const {
    const auto pagination = LocalAPIHandlers::pagination(request.query);
    std::optional<std::string> level;
    if (const auto found = request.query.find("level"); found != request.query.end())
        level = upperCased(found->second);
    std::optional<TimePoint> since;
    if (const auto found = request.query.find("since"); found != request.query.end())
        since = LocalAPIHandlers::parseISO8601(found->second);

    // The log is written in time order, so reading back from its end finds the newest lines
    // first: reading stops once the page and the line after it are known, and every line of the
    // same second as the last of them (ties keep their written order). Within what was read the
    // sort below still orders lines the clock put out of order.
    const auto wanted = static_cast<std::size_t>(pagination.offset + pagination.limit) + 1;
    const std::string levelMark = level ? "[" + *level + "]" : std::string();
    std::vector<ParsedLogLine> kept;  // newest first, as read
    std::optional<TimePoint> oldestKept;
    bool complete = false;
    // app.log.1 is opened first: a rotation in between then loses lines, never repeats them.
    BackwardLines rotated(logsDirectory_ / LoggingService::rotatedLogFileName);
    BackwardLines current(logsDirectory_ / LoggingService::logFileName);
    for (BackwardLines* file : {&current, &rotated}) {
        while (!complete) {
            const auto line = file->previous();
            if (!line) break;
            if (line->empty() || (level && line->find(levelMark) == std::string_view::npos)) continue;
            // Bytes that are not UTF-8 cost their own line only.
            if (!Unicode::isValidUTF8(*line)) continue;
            auto parsed = parseLogLine(*line);
            if (!parsed) continue;
            if (since && parsed->timestamp < *since) {
                complete = true;  // older lines are older still
                break;
            }
            if (level && parsed->level != *level) continue;
            if (kept.size() >= wanted && parsed->timestamp < *oldestKept) {
                complete = true;
                break;
            }
            oldestKept = oldestKept ? std::min(*oldestKept, parsed->timestamp) : parsed->timestamp;
            kept.push_back(std::move(*parsed));
        }
    }
    std::reverse(kept.begin(), kept.end());
    // Stable: lines of one second stay in the order they were written.
    std::stable_sort(kept.begin(), kept.end(), [](const ParsedLogLine& a, const ParsedLogLine& b) {
        return a.timestamp > b.timestamp;
    });
    return LocalAPIHandlers::jsonResponse(
        LocalAPIHandlers::page(kept.size(), pagination,
                               [&](std::size_t i) {
                                   const auto& line = kept[i];
                                   return nlohmann::json{
                                       {"timestamp", LocalAPIHandlers::iso8601(line.timestamp)},
                                       {"level", lowerCased(line.level)},
                                       {"component", line.component},
                                       {"message", line.message}};
                               }),
        request);
}

}  // namespace corvane::localapi
