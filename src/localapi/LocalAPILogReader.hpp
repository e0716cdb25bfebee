#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/TimeFormat.hpp"
#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"

namespace corvane::localapi {

// One line of the application log, read back.
struct ParsedLogLine {
    TimePoint timestamp;
    std::string level;  // as written: "DEBUG", "INFO", "WARN", "ERROR"
    std::string component;
    std::string message;
};

// The application log and its rotated copy, parsed, filtered by level and time, newest first,
// in pages. Reads only: never writes, truncates or locks the files. A page is read from the end
// of the files back to where it starts, so its cost does not grow with the log.
class LocalAPILogReader {
  public:
    // The folder the logging service writes to.
    explicit LocalAPILogReader(std::filesystem::path logsDirectory);

    HTTPResponse handleRecentLogs(const HTTPRequest& request) const;

    // The lines of "app.log.1" then "app.log", empty lines dropped; a file that is missing or
    // not UTF-8 adds nothing.
    std::vector<std::string> recentLogLines() const;
    // None for a line the logging service did not write (a message's continuation line, say).
    static std::optional<ParsedLogLine> parseLogLine(std::string_view line);

  private:
    std::filesystem::path logsDirectory_;
};

}  // namespace corvane::localapi
