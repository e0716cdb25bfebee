#include "transcription/TranscriptMergeService.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/common/AtomicFile.hpp"
#include "core/common/UnicodeText.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

int sourcePriority(SourceTrack track) { return track == SourceTrack::system ? 0 : 1; }

}  // namespace

std::vector<TranscriptSegment> TranscriptMergeService::merge(const std::vector<TranscriptSegment>& system,
                                                             const std::vector<TranscriptSegment>& mic) {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptSegment> merged;
    merged.reserve(system.size() + mic.size());
    merged.insert(merged.end(), system.begin(), system.end());
    merged.insert(merged.end(), mic.begin(), mic.end());
    std::stable_sort(merged.begin(), merged.end(), [](const TranscriptSegment& a, const TranscriptSegment& b) {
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
    fs::create_directories(meetingFolder);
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
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, hours, minutes, secs,
                  millis);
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
    nlohmann::json array = nlohmann::json::array();
    for (const auto& segment : segments) array.push_back(segment);
    return array.dump(2);
}

}  // namespace corvane
