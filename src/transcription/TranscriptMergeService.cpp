#include "transcription/TranscriptMergeService.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/common/AtomicFile.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/Unicode.hpp"
#include "core/common/UnicodeText.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

int sourcePriority(SourceTrack track) {
    return track == SourceTrack::system ? 0 : 1;
}

// A JSON string literal as nlohmann writes it: UTF-8 kept, quote, backslash and control
// characters escaped. Text that is not UTF-8 cannot be stored.
void appendJSONString(std::string& out, std::string_view text) {
    if (!Unicode::isValidUTF8(text)) throw TranscriptEncodingError("Transcript text is not valid UTF-8");
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
        }
    }
    out.append(text, runStart, text.size() - runStart);
    out += '"';
}

}  // namespace

std::vector<TranscriptSegment> TranscriptMergeService::merge(const std::vector<TranscriptSegment>& system,
                                                             const std::vector<TranscriptSegment>& mic) {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptSegment> merged;
    merged.reserve(system.size() + mic.size());
    merged.insert(merged.end(), system.begin(), system.end());
    merged.insert(merged.end(), mic.begin(), mic.end());
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) {
                         if (a.startTime != b.startTime) return a.startTime < b.startTime;
                         return sourcePriority(a.sourceTrack) < sourcePriority(b.sourceTrack);
                     });
    return merged;
}

std::vector<TranscriptSegment> TranscriptMergeService::write(const std::vector<TranscriptSegment>& system,
                                                             const std::vector<TranscriptSegment>& mic,
                                                             const fs::path& meetingFolder) {
    std::lock_guard lock(mutex_);
    auto merged = merge(system, mic);
    createPrivateDirectories(meetingFolder);
    // Encoding comes before any write, so a segment that cannot be stored changes no file.
    const std::string json = makeMergedJSON(merged);
    writeFileAtomically(meetingFolder / mergedJSONFileName, json);
    writeFileAtomically(meetingFolder / plainTextFileName, makePlainText(merged));
    return merged;
}

std::string TranscriptMergeService::formatTimestamp(double seconds) {
    const std::int64_t ms = millisecondsFromSeconds(seconds);
    const std::int64_t hours = ms / 3'600'000;
    const std::int64_t minutes = ms / 60'000 - hours * 60;
    const std::int64_t secs = ms / 1000 - (ms / 60'000) * 60;
    const std::int64_t millis = ms % 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, hours,
                  minutes, secs, millis);
    return buffer;
}

std::string TranscriptMergeService::inlineText(std::string_view text) {
    std::string result;
    for (const auto piece : splitUnicodeLines(text)) {
        const auto trimmed = trimmingHorizontalWhitespace(piece);
        if (trimmed.empty()) continue;
        if (!result.empty()) result += ' ';
        result += trimmed;
    }
    return result;
}

std::string TranscriptMergeService::makePlainText(const std::vector<TranscriptSegment>& segments) {
    std::string text;
    std::size_t estimate = 0;
    for (const auto& segment : segments) estimate += segment.speaker.size() + segment.text.size() + 24;
    text.reserve(estimate);
    for (const auto& segment : segments) {
        text += '[';
        text += formatTimestamp(segment.startTime);
        text += "] ";
        text += segment.speaker;
        text += ": ";
        text += inlineText(segment.text);
        text += '\n';
    }
    return text;
}

std::string TranscriptMergeService::makeMergedJSON(const std::vector<TranscriptSegment>& segments) {
    // Written directly, in the layout and key order of nlohmann's dump(2) of the same array:
    // building a JSON object per segment costs several times more for a long meeting.
    if (segments.empty()) return "[]";
    std::size_t estimate = 2;
    for (const auto& segment : segments) estimate += segment.speaker.size() + segment.text.size() + 140;
    std::string out;
    out.reserve(estimate);
    out += '[';
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        out += i == 0 ? "\n  {\n    \"endMs\": " : ",\n  {\n    \"endMs\": ";
        out += std::to_string(millisecondsFromSeconds(segment.endTime));
        out += ",\n    \"sourceTrack\": \"";
        out += toString(segment.sourceTrack);
        out += "\",\n    \"speaker\": ";
        appendJSONString(out, segment.speaker);
        out += ",\n    \"startMs\": ";
        out += std::to_string(millisecondsFromSeconds(segment.startTime));
        out += ",\n    \"text\": ";
        appendJSONString(out, segment.text);
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

}  // namespace corvane
