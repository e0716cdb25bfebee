#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The two texts of the logs pane.
struct LogPanelTexts {
    std::string activity;  // the last 200 non-empty lines of "app.log.1" then "app.log"
    std::string errors;    // the last 100 of those lines that hold "[ERROR]" or "[WARN]"
    bool operator==(const LogPanelTexts&) const = default;
};

// Builds the logs pane's texts from the application log and its rotated copy, read every two
// seconds. The rule is the whole-file one (a file that is missing or not UTF-8 adds nothing;
// empty lines count for nothing), but each file is read once and afterwards only what was
// appended to it: the lines the texts can still show are kept between reads. A file that is
// replaced or shrinks is read again from its start; the copy that rotation makes of the live
// file keeps what was read of it. Thread-safe; reads one call at a time.
class LogPanelReader {
  public:
    static constexpr std::size_t activityLineLimit = 200;
    static constexpr std::size_t errorLineLimit = 100;

    explicit LogPanelReader(std::filesystem::path logsDirectory);

    LogPanelTexts read();
    // The rule applied to the lines of both files, oldest first.
    static LogPanelTexts textsFromLines(const std::vector<std::string>& lines);
    static bool isWarningOrError(const std::string& line);

  private:
    // What was read of one file: up to `consumed`, which ends after a line feed.
    struct FileState {
        bool present = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t consumed = 0;
        bool validUTF8 = true;
        std::deque<std::string> lines;   // the last ones, at most activityLineLimit
        std::deque<std::string> errors;  // the last ones, at most errorLineLimit
        // The piece after the last line feed, read again each time.
        std::string tail;
        bool tailValid = true;
    };

    // True when what the texts are built from changed.
    bool update(FileState& state, const std::filesystem::path& file, FileState* rotatedFrom);
    static void takeLine(FileState& state, std::string line);

    const std::filesystem::path logsDirectory_;
    std::mutex mutex_;
    FileState rotated_;
    FileState current_;
    // The texts of the last read, given again while neither file changed: most reads find nothing new.
    std::optional<LogPanelTexts> texts_;
};

}  // namespace corvane
