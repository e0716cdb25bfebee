/*
 * Turns two log files into the texts of the logs pane, keeping a parsed state per file so that a
 * read costs only the new bytes. read() brings the rotated file's state up to date, then the live
 * file's, and rebuilds the joined texts only if one of them changed. update() finds out by device,
 * inode and size whether its state still fits the file, and takeLine() files each finished line.
 * All state is touched under the mutex that read() holds.
 */
#include "dashboard/LogPanelReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/common/Unicode.hpp"
#include "core/common/UniqueFd.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane {

namespace {

constexpr std::size_t kChunkSize = 1 << 20;

// Keeps the newest lines: 250 lines with a limit of 200 start at index 50. Line feeds go only
// between lines, so the text has none at its end.
std::string joined(const std::vector<const std::string*>& lines, std::size_t limit) {
    std::string text;
    const std::size_t first = lines.size() > limit ? lines.size() - limit : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) text += '\n';
        text += *lines[i];
    }
    return text;
}

}  // namespace

LogPanelReader::LogPanelReader(std::filesystem::path logsDirectory)
    : logsDirectory_(std::move(logsDirectory)) {}

bool LogPanelReader::isWarningOrError(const std::string& line) {
    return line.find("[ERROR]") != std::string::npos || line.find("[WARN]") != std::string::npos;
}

// The pointers refer into `lines`, which outlives both vectors, so no line is copied before the
// join.
LogPanelTexts LogPanelReader::textsFromLines(const std::vector<std::string>& lines) {
    std::vector<const std::string*> all;
    std::vector<const std::string*> errors;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        all.push_back(&line);
        if (isWarningOrError(line)) errors.push_back(&line);
    }
    return {joined(all, activityLineLimit), joined(errors, errorLineLimit)};
}

// One line that is not UTF-8 clears the flag until the state is replaced, and read() then leaves
// the whole file out.
void LogPanelReader::takeLine(FileState& state, std::string line) {
    if (line.empty()) return;
    if (!Unicode::isValidUTF8(line)) {
        state.validUTF8 = false;
        return;
    }
    // Errors have a queue of their own, so a warning stays here after 200 newer lines have pushed
    // it out of `lines`.
    if (isWarningOrError(line)) {
        state.errors.push_back(line);
        if (state.errors.size() > errorLineLimit) state.errors.pop_front();
    }
    state.lines.push_back(std::move(line));
    if (state.lines.size() > activityLineLimit) state.lines.pop_front();
}

bool LogPanelReader::update(FileState& state, const std::filesystem::path& file, FileState* rotatedFrom) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        // A file that was absent before and still is counts as unchanged, so the cached texts stay
        // good.
        const bool changed = state.present;
        state = FileState{};
        return changed;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // With 100 bytes consumed and a tail of 5, a size of 105 means nothing to read.
    const bool sameFile = state.present && state.device == st.st_dev && state.inode == st.st_ino;
    // Nothing after the last line feed read, and the partial line after it as long as before.
    if (sameFile && size == state.consumed + state.tail.size() && state.tailValid) return false;
    if (!sameFile || size < state.consumed) {
        // Rotation renames the live file: what was read of it is still good.
        if (rotatedFrom && rotatedFrom->present && rotatedFrom->device == st.st_dev &&
            rotatedFrom->inode == st.st_ino && size >= rotatedFrom->consumed) {
            // The state moves with the renamed file, and the source is emptied so that the new
            // live file is then read from its start.
            state = std::move(*rotatedFrom);
            *rotatedFrom = FileState{};
        } else {
            state = FileState{};
        }
        state.present = true;
        state.device = st.st_dev;
        state.inode = st.st_ino;
    }

    std::string pending;
    // Starts before the old tail, not after it, so a line finished since then is read whole.
    std::uint64_t offset = state.consumed;
    // No larger than what is new: the dashboard reads every two seconds, mostly to find nothing.
    std::string chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size > offset ? size - offset : 0)),
        '\0');
    while (offset < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size - offset));
        const ssize_t got = ::pread(fd.get(), chunk.data(), want, static_cast<off_t>(offset));
        // An error or early end stops here; `consumed` counts finished lines only, so the next
        // update resumes at a line start.
        if (got <= 0) break;
        offset += static_cast<std::uint64_t>(got);
        std::string_view view(chunk.data(), static_cast<std::size_t>(got));
        for (auto feed = view.find('\n'); feed != std::string_view::npos; feed = view.find('\n')) {
            pending.append(view.substr(0, feed));
            // Counted before the move empties `pending`; "abc" and its line feed add 4.
            state.consumed += pending.size() + 1;
            takeLine(state, std::move(pending));
            pending.clear();
            view.remove_prefix(feed + 1);
        }
        // A line may span chunks, so its beginning waits here for the rest.
        pending.append(view);
    }
    state.tail = std::move(pending);
    state.tailValid = Unicode::isValidUTF8(state.tail);
    return true;
}

LogPanelTexts LogPanelReader::read() {
    std::lock_guard lock(mutex_);
    // The rotated copy first: rotation may just have moved the live file there.
    const bool rotatedChanged =
        update(rotated_, logsDirectory_ / LoggingService::rotatedLogFileName, &current_);
    const bool currentChanged = update(current_, logsDirectory_ / LoggingService::logFileName, nullptr);
    if (texts_ && !rotatedChanged && !currentChanged) return *texts_;

    std::vector<const std::string*> lines;
    std::vector<const std::string*> errors;
    for (const FileState* state : {&rotated_, &current_}) {
        if (!state->present || !state->validUTF8 || !state->tailValid) continue;
        for (const auto& line : state->lines) lines.push_back(&line);
        for (const auto& line : state->errors) errors.push_back(&line);
        // The unfinished last line is shown too, but stays out of the queues because it may still
        // grow.
        if (!state->tail.empty()) {
            lines.push_back(&state->tail);
            if (isWarningOrError(state->tail)) errors.push_back(&state->tail);
        }
    }
    texts_ = LogPanelTexts{joined(lines, activityLineLimit), joined(errors, errorLineLimit)};
    return *texts_;
}

}  // namespace corvane
