#include "transcription/TranscriptMergeService.hpp"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/common/AtomicFile.hpp"
#include "core/common/JsonWrite.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/UnicodeText.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

int sourcePriority(SourceTrack track) {
    return track == SourceTrack::system ? 0 : 1;
}

bool lessByStartThenTrack(const TranscriptSegment& a, const TranscriptSegment& b) {
    if (a.startTime != b.startTime) return a.startTime < b.startTime;
    return sourcePriority(a.sourceTrack) < sourcePriority(b.sourceTrack);
}

// Transcript text that is not UTF-8 cannot be stored.
void appendTranscriptString(std::string& out, std::string_view text) {
    if (!appendJSONString(out, text)) throw TranscriptEncodingError("Transcript text is not valid UTF-8");
}

void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// At least `width` digits, zero-padded.
void appendPadded(std::string& out, std::int64_t value, int width) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (auto digits = result.ptr - buffer; digits < width; ++digits) out += '0';
    out.append(buffer, result.ptr);
}

void appendTimestamp(std::string& out, double seconds) {
    const std::int64_t ms = millisecondsFromSeconds(seconds);
    // Negative times keep the form of C's "%02" of each signed part.
    if (ms < 0) {
        char buffer[96];
        const std::int64_t hours = ms / 3'600'000;
        std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, hours,
                      ms / 60'000 - hours * 60, ms / 1000 - (ms / 60'000) * 60, ms % 1000);
        out += buffer;
        return;
    }
    appendPadded(out, ms / 3'600'000, 2);
    out += ':';
    appendPadded(out, ms / 60'000 % 60, 2);
    out += ':';
    appendPadded(out, ms / 1000 % 60, 2);
    out += '.';
    appendPadded(out, ms % 1000, 3);
}

void appendInlineText(std::string& out, std::string_view text) {
    const std::size_t begin = out.size();
    UnicodeLineReader lines(text);
    std::string_view piece;
    while (lines.next(piece)) {
        const auto trimmed = trimmingHorizontalWhitespace(piece);
        if (trimmed.empty()) continue;
        if (out.size() != begin) out += ' ';
        out += trimmed;
    }
}

constexpr std::size_t kChunkBytes = 256 * 1024;

// Both encoders append to `out` and call `flush(out)` after each segment, which may empty it.
template <typename Flush>
void encodePlainText(const std::vector<TranscriptSegment>& segments, std::string& out, const Flush& flush) {
    for (const auto& segment : segments) {
        out += '[';
        appendTimestamp(out, segment.startTime);
        out += "] ";
        out += segment.speaker;
        out += ": ";
        appendInlineText(out, segment.text);
        out += '\n';
        flush(out);
    }
}

// The layout and key order of nlohmann's dump(2) of the same array, written directly:
// building a JSON object per segment costs several times more for a long meeting.
template <typename Flush>
void encodeMergedJSON(const std::vector<TranscriptSegment>& segments, std::string& out, const Flush& flush) {
    if (segments.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        out += i == 0 ? "\n  {\n    \"endMs\": " : ",\n  {\n    \"endMs\": ";
        appendInteger(out, millisecondsFromSeconds(segment.endTime));
        out += ",\n    \"sourceTrack\": \"";
        out += toString(segment.sourceTrack);
        out += "\",\n    \"speaker\": ";
        appendTranscriptString(out, segment.speaker);
        out += ",\n    \"startMs\": ";
        appendInteger(out, millisecondsFromSeconds(segment.startTime));
        out += ",\n    \"text\": ";
        appendTranscriptString(out, segment.text);
        out += "\n  }";
        flush(out);
    }
    out += "\n]";
}

}  // namespace

std::vector<TranscriptSegment> TranscriptMergeService::merge(const std::vector<TranscriptSegment>& system,
                                                             const std::vector<TranscriptSegment>& mic) {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptSegment> merged;
    merged.reserve(system.size() + mic.size());
    // Each track is normally in time order already: then one pass copies every segment once.
    if (std::is_sorted(system.begin(), system.end(), lessByStartThenTrack) &&
        std::is_sorted(mic.begin(), mic.end(), lessByStartThenTrack)) {
        std::merge(system.begin(), system.end(), mic.begin(), mic.end(), std::back_inserter(merged),
                   lessByStartThenTrack);
        return merged;
    }
    // Otherwise the order is found on pointers and the segments are copied once, in it.
    std::vector<const TranscriptSegment*> order;
    order.reserve(system.size() + mic.size());
    for (const auto& segment : system) order.push_back(&segment);
    for (const auto& segment : mic) order.push_back(&segment);
    std::stable_sort(order.begin(), order.end(), [](const TranscriptSegment* a, const TranscriptSegment* b) {
        return lessByStartThenTrack(*a, *b);
    });
    for (const auto* segment : order) merged.push_back(*segment);
    return merged;
}

std::vector<TranscriptSegment> TranscriptMergeService::write(const std::vector<TranscriptSegment>& system,
                                                             const std::vector<TranscriptSegment>& mic,
                                                             const fs::path& meetingFolder) {
    std::lock_guard lock(mutex_);
    auto merged = merge(system, mic);
    createPrivateDirectories(meetingFolder);
    // Each file is written as it is encoded, a chunk at a time, rather than built whole in
    // memory first. A segment that cannot be stored stops the JSON file before its rename, so
    // it changes no file (the text file needs nothing the JSON did not).
    const auto inChunks = [&](auto encode) {
        return [&merged, encode](const AtomicFileSink& sink) {
            std::string chunk;
            chunk.reserve(kChunkBytes + kChunkBytes / 4);
            encode(merged, chunk, [&](std::string& out) {
                if (out.size() < kChunkBytes) return;
                sink(out);
                out.clear();
            });
            sink(chunk);
        };
    };
    writeFileAtomically(meetingFolder / mergedJSONFileName,
                        inChunks([](const auto& segments, std::string& out, const auto& flush) {
                            encodeMergedJSON(segments, out, flush);
                        }));
    writeFileAtomically(meetingFolder / plainTextFileName,
                        inChunks([](const auto& segments, std::string& out, const auto& flush) {
                            encodePlainText(segments, out, flush);
                        }));
    return merged;
}

std::string TranscriptMergeService::formatTimestamp(double seconds) {
    std::string text;
    appendTimestamp(text, seconds);
    return text;
}

std::string TranscriptMergeService::inlineText(std::string_view text) {
    std::string result;
    appendInlineText(result, text);
    return result;
}

std::string TranscriptMergeService::makePlainText(const std::vector<TranscriptSegment>& segments) {
    std::string text;
    std::size_t estimate = 0;
    for (const auto& segment : segments) estimate += segment.speaker.size() + segment.text.size() + 24;
    text.reserve(estimate);
    encodePlainText(segments, text, [](std::string&) {});
    return text;
}

std::string TranscriptMergeService::makeMergedJSON(const std::vector<TranscriptSegment>& segments) {
    std::size_t estimate = 2;
    for (const auto& segment : segments) estimate += segment.speaker.size() + segment.text.size() + 140;
    std::string out;
    out.reserve(estimate);
    encodeMergedJSON(segments, out, [](std::string&) {});
    return out;
}

}  // namespace corvane
