// How the answer of a finished assistant run is read: codex event lines, opencode's formatted
// text and failure reports, plain text, or a summary.md the run wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/common/Regex.hpp"
#include "core/common/Unicode.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/providers/CLISummaryProvider.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Returns an owned copy, so the result does not depend on the text it was cut from.
std::string trimmed(std::string_view text) {
    return std::string(Unicode::trimWhitespace(text));
}

// Split at every line break (LF, CR, CR LF, VT, FF, NEL, LS, PS); empty pieces dropped.
std::vector<std::string_view> linesOf(std::string_view text) {
    // The pieces are views into text, so the caller must keep that text alive while it uses them.
    // For "a", CR, LF, "b": the CR closes "a" and moves start to 2, the LF at 2 finds nothing
    // between, and "b" is added after the loop.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t offset = 0;
    while (auto decoded = Unicode::decodeAt(text, offset)) {
        if (Unicode::isLineBreak(decoded->codePoint)) {
            if (offset > start) lines.push_back(text.substr(start, offset - start));
            start = decoded->next;
        }
        offset = decoded->next;
    }
    if (text.size() > start) lines.push_back(text.substr(start));
    return lines;
}

// A JSON object, or none for a line that is not one.
std::optional<nlohmann::json> objectOf(std::string_view line) {
    // The false argument makes a syntax error give a discarded value instead of an exception;
    // ordinary log lines between events are expected input.
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// The string at `key`: none when absent or null; throws when it holds another type, which
// makes the whole line unreadable.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(key);
    return it->get<std::string>();
}

// Same rule as optionalString, for a nested object. The pointer refers into object, so it is valid
// just as long as the parsed line is kept.
const nlohmann::json* optionalObject(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw std::invalid_argument(key);
    return &*it;
}

std::optional<std::string> readRegularFileNoFollow(const fs::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting for a writer if the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> contents;
    // The type is checked on the open descriptor, so it describes the very file that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            // A read error gives no result at all rather than the part read so far. An empty file,
            // by contrast, gives an empty string.
            if (count < 0) {
                text.clear();
                break;
            }
            if (count == 0) {
                contents = std::move(text);
                break;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return contents;
}

}  // namespace

std::string CLISummaryProvider::colourStripped(std::string_view text) {
    // Matches sequences ending in "m", such as ESC[1;31m; other terminal sequences stay in the
    // text.
    static const Regex colour("\x1b\\[[0-9;]*m");
    return colour.replaceAll(text, "");
}

// Reads one JSON event per line and keeps the last completed agent message that is not blank: with
// messages "Working on it" and then "# Meeting Summary", the second is returned. Lines that are
// not JSON objects are passed over.
std::optional<std::string> CLISummaryProvider::codexJSONSummary(std::string_view standardOutput) {
    std::optional<std::string> summary;
    for (const auto line : linesOf(standardOutput)) {
        try {
            const auto event = objectOf(line);
            if (!event) continue;
            const auto type = optionalString(*event, "type");
            if (!type) continue;  // "type" is required
            const auto* item = optionalObject(*event, "item");
            std::optional<std::string> itemType, text;
            if (item) {
                // Read before the event type is tested, so a value of the wrong type makes the
                // line skipped whatever its event is.
                itemType = optionalString(*item, "type");
                text = optionalString(*item, "text");
            }
            if (*type != "item.completed" || !item || itemType != "agent_message" || !text) continue;
            auto candidate = trimmed(*text);
            if (!candidate.empty()) summary = std::move(candidate);
        } catch (const std::exception&) {
            continue;
        }
    }
    return summary;
}

// Returns the first usable message, unlike codexJSONSummary, which takes the last. The line
// {"type":"error","error":{"data":{"message":"quota reached"}}} gives "quota reached".
std::optional<std::string> CLISummaryProvider::opencodeJSONErrorMessage(std::string_view text) {
    for (const auto line : linesOf(text)) {
        try {
            const auto event = objectOf(line);
            if (!event) continue;
            const auto type = optionalString(*event, "type");
            if (!type) continue;
            std::optional<std::string> message;
            if (const auto* error = optionalObject(*event, "error")) {
                if (const auto* data = optionalObject(*error, "data"))
                    message = optionalString(*data, "message");
            }
            if (*type != "error" || !message) continue;
            auto candidate = trimmed(*message);
            if (!candidate.empty()) return candidate;
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CLISummaryProvider::opencodeErrorMessage(std::string_view text) {
    // Codes are stripped first, because a coloured "Error:" would not start its line with that
    // word. A JSON report anywhere in the text wins over a plain error line, even an earlier one.
    const auto plain = colourStripped(text);
    if (auto message = opencodeJSONErrorMessage(plain)) return message;
    for (const auto line : linesOf(plain)) {
        auto candidate = trimmed(line);
        if (candidate.starts_with("Error:")) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> CLISummaryProvider::opencodeSummary(std::string_view standardOutput) {
    const auto plain = colourStripped(standardOutput);
    std::string joined;
    // Drops blank lines and those starting with "> ", and trims the rest: "> build", an empty
    // line, "# Title" and "  text" become "# Title" and "text" on two lines.
    for (const auto line : linesOf(plain)) {
        const auto kept = trimmed(line);
        if (kept.empty() || kept.starts_with("> ")) continue;
        if (!joined.empty()) joined += '\n';
        joined += kept;
    }
    auto result = trimmed(joined);
    if (result.empty()) return std::nullopt;
    return result;
}

bool CLISummaryProvider::FileState::operator==(const FileState& other) const {
    // Device and inode reveal a file replaced by another, size and time one rewritten in place.
    // The times are compared by field because timespec has no equality operator.
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

CLISummaryProvider::FileState CLISummaryProvider::fileState(const fs::path& path) {
    struct stat info {};
    // lstat describes a symbolic link itself, in line with the later read that does not follow
    // one.
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Called after an exit status of 0. Sources are tried from the most specific to the least: the
// preset's own format, then plain standard output, then a summary.md changed during the run.
std::string CLISummaryProvider::selectSummary(const Output& output,
                                              const SummaryProviderConfiguration& configuration,
                                              const fs::path& workingDirectory, const fs::path& transcriptURL,
                                              const std::string& command,
                                              const FileState& summaryFileBefore) {
    if (usesCodexPreset(configuration)) {
        if (auto summary = codexJSONSummary(output.standardOutput)) return *summary;
    }
    if (requiresRestrictedOpencodeDirectory(configuration)) {
        // The line feed keeps the last output line and the first error line apart. A reported
        // error counts as a failure despite exit status 0, and its message takes the place of
        // standard output in the exception.
        if (auto message = opencodeErrorMessage(output.standardOutput + "\n" + output.standardError))
            throw SummarizationError::cliFailed(0, *message, output.standardError, transcriptURL.string(),
                                                redactedCommand(command));
        if (auto summary = opencodeSummary(output.standardOutput)) return *summary;
    }
    if (auto text = trimmed(output.standardOutput); !text.empty()) return text;
    // A summary.md left from an earlier run is not this run's answer.
    const fs::path summaryFile = workingDirectory / "summary.md";
    const auto after = fileState(summaryFile);
    // A file that is new, or differs from the state taken before the run, counts as written by it.
    if (after.exists && !(after == summaryFileBefore)) {
        if (const auto contents = readRegularFileNoFollow(summaryFile);
            contents && Unicode::isValidUTF8(*contents)) {
            if (auto text = trimmed(*contents); !text.empty()) return text;
        }
    }
    throw SummarizationError::emptySummary();
}

}  // namespace corvane
