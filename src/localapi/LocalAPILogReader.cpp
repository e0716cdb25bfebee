#include "localapi/LocalAPILogReader.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/common/Regex.hpp"
#include "core/common/Unicode.hpp"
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

std::optional<ParsedLogLine> LocalAPILogReader::parseLogLine(const std::string& line) {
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

    std::vector<ParsedLogLine> kept;
    for (const auto& line : recentLogLines()) {
        auto parsed = parseLogLine(line);
        if (!parsed) continue;
        if (level && parsed->level != *level) continue;
        if (since && parsed->timestamp < *since) continue;
        kept.push_back(std::move(*parsed));
    }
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
