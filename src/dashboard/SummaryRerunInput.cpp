/*
 * Rebuilds the text and the figures for a repeated summary from the files in a meeting folder.
 * Only transcript.txt is required: read() throws without it, while the helpers for the other
 * sources answer none or empty, so that a damaged one simply gives way to the next. The earlier
 * frontmatter is read first, because both the framed input and the fallback figures depend on it.
 * Duration and speakers then come from the merged segments, or, where there are none, each from
 * its own chain of fallbacks.
 */
#include "dashboard/SummaryRerunInput.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/Unicode.hpp"
#include "recording/AudioSignalReport.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryFrontmatter.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Missing, unreadable and not valid UTF-8 all become none here, which suits the optional files
// only.
std::optional<std::string> readOptionalUTF8(const fs::path& path) {
    try {
        auto text = readFileIfExists(path);
        if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whole minutes, rounded up; 0 for nothing. Every source here (milliseconds of a transcript,
// frames of audio) keeps the count far inside the range.
std::int64_t minutesOf(double seconds) {
    // 60 seconds give 1 minute and 61 give 2. NaN fails the first comparison, and the upper bound
    // matters because converting a double too large for the integer type is undefined.
    return seconds > 0 && std::isfinite(seconds) && seconds < 1e15
               ? static_cast<std::int64_t>(std::ceil(seconds / 60.0))
               : 0;
}

// "HH:MM:SS.mmm" (hours of any width) in seconds.
std::optional<double> timestampSeconds(std::string_view text) {
    // Takes one number and its separator off the front of `text`, which it shares with the
    // enclosing function, so the calls below must run in reading order. The digit cap keeps
    // `value` from overflowing; a digit beyond it stays in `text` and fails the separator test.
    const auto field = [&](char end, std::size_t maxDigits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < maxDigits) {
            value = value * 10 + (text.front() - '0');
            text.remove_prefix(1);
            ++digits;
        }
        if (digits == 0 || (end != '\0' && (text.empty() || text.front() != end))) return std::nullopt;
        if (end != '\0') text.remove_prefix(1);
        return value;
    };
    const auto hours = field(':', 9);
    // Each field is read only if the one before it succeeded, so a set `millis` means all four are
    // set.
    const auto minutes = hours ? field(':', 2) : std::nullopt;
    const auto seconds = minutes ? field('.', 2) : std::nullopt;
    const auto millis = seconds ? field('\0', 3) : std::nullopt;
    if (!millis || !text.empty()) return std::nullopt;
    // "01:02:03.500" gives 3600 + 120 + 3 + 0.5 = 3723.5.
    return static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 +
           static_cast<double>(*seconds) + static_cast<double>(*millis) / 1000;
}

}  // namespace

SummaryRerunInput::TranscriptFacts SummaryRerunInput::transcriptFacts(std::string_view transcript) {
    TranscriptFacts facts;
    std::set<std::string_view> speakers;
    for (const std::string_view line : SummaryFrontmatter::lines(transcript)) {
        if (!line.starts_with('[')) continue;
        const auto close = line.find("] ");
        if (close == std::string_view::npos) continue;
        const std::string_view rest = line.substr(close + 2);
        const auto colon = rest.find(": ");
        // For "[00:00:41.250] Speaker 1: text", `close` is 13, the twelve characters after the
        // bracket give 41.25, and the label is the nine characters before ": ". Lines without a
        // valid time or with an empty label are skipped.
        const auto start = timestampSeconds(line.substr(1, close - 1));
        if (!start || colon == std::string_view::npos || colon == 0) continue;
        speakers.insert(rest.substr(0, colon));
        // The maximum, so lines out of order do not lower it. A single line at zero still sets the
        // value, to 0.0.
        facts.lastStart = std::max(facts.lastStart.value_or(0.0), *start);
    }
    facts.speakers = static_cast<std::int64_t>(speakers.size());
    return facts;
}

std::optional<double> SummaryRerunInput::audioSeconds(const fs::path& folder) {
    std::optional<double> longest;
    for (const fs::path& track : {folder / "tmp" / "system.wav", folder / "tmp" / "mic.wav",
                                  folder / "system_audio.mp3", folder / "microphone_audio.mp3"}) {
        // Only a plain file: opening a pipe that stands in for one would wait for ever.
        std::error_code ec;
        // symlink_status does not follow links, so a linked track is skipped as well; a missing
        // one reports another type through `ec` instead of throwing.
        if (fs::symlink_status(track, ec).type() != fs::file_type::regular) continue;
        if (const auto seconds = audioDurationIfReadable(track))
            longest = std::max(longest.value_or(0.0), *seconds);
    }
    return longest;
}

std::optional<std::int64_t> SummaryRerunInput::folderNameMinutes(std::string_view name) {
    if (!name.ends_with('m')) return std::nullopt;
    name.remove_suffix(1);
    const auto underscore = name.find_last_not_of("0123456789");
    // "x_45m" leaves the digits "45". Names such as "45m", "x45m" and "x_m" are refused: no
    // underscore, another character before the digits, or no digits.
    if (underscore == std::string_view::npos || name[underscore] != '_' || underscore + 1 == name.size())
        return std::nullopt;
    const std::string_view digits = name.substr(underscore + 1);
    // Nine digits at most, so the sum below cannot overflow.
    if (digits.size() > 9) return std::nullopt;
    std::int64_t minutes = 0;
    for (const char digit : digits) minutes = minutes * 10 + (digit - '0');
    return minutes > 0 ? std::optional(minutes) : std::nullopt;
}

std::optional<std::string> SummaryRerunInput::frontmatterFromSummary(const fs::path& folder) {
    const auto summary = readOptionalUTF8(folder / "summary.md");
    if (!summary) return std::nullopt;
    return SummaryFrontmatter::frontmatter(*summary);
}

std::vector<TranscriptSegment> SummaryRerunInput::loadMergedSegments(const fs::path& folder) {
    const auto text = readOptionalUTF8(folder / "transcript_merged.json");
    if (!text) return {};
    try {
        // Parsing and conversion share the try: broken JSON and valid JSON of another shape both
        // end as an empty list, which read() takes as no merged transcript.
        return nlohmann::json::parse(*text).get<std::vector<TranscriptSegment>>();
    } catch (const std::exception&) {
        return {};
    }
}

SummaryRerunInput SummaryRerunInput::read(const fs::path& folder) {
    const fs::path transcriptPath = folder / "transcript.txt";
    // Not read through readOptionalUTF8, since a missing transcript and one that is not UTF-8 must
    // reach the caller as different error codes.
    const auto transcript = readFileIfExists(transcriptPath);
    if (!transcript)
        throw fs::filesystem_error("read", transcriptPath,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    if (!Unicode::isValidUTF8(*transcript))
        throw fs::filesystem_error("read", transcriptPath,
                                   std::make_error_code(std::errc::illegal_byte_sequence));

    SummaryRerunInput out;
    out.transcript = *transcript;
    out.frontmatter = frontmatterFromSummary(folder);
    out.input = summaryInput(*transcript, out.frontmatter);
    const auto segments = loadMergedSegments(folder);
    // With any segments at all, both figures come from them and no fallback is consulted, even for
    // a result of 0.
    if (!segments.empty()) {
        out.duration = durationMinutes(segments);
        out.speakers = speakerCount(segments);
        return out;
    }
    // The merged transcript goes once the meeting is packaged. Without it the earlier summary
    // knows the numbers; where it does not (summaries were off, or it was removed), what the
    // folder still holds does, rather than a meeting of no minutes and nobody.
    const auto positive = [](std::optional<std::int64_t> value) {
        // A stored 0 or negative number counts as unknown, so the next source gets its turn.
        return value && *value > 0 ? value : std::nullopt;
    };
    const TranscriptFacts facts = transcriptFacts(out.transcript);
    // The first source with a value wins: without a stored duration, 130 seconds of audio give 3
    // minutes even in a folder ending "_45m". The last line's start comes last because it leaves
    // out how long that line went on. With no source the duration stays 0.
    if (const auto minutes = positive(frontmatterInteger("duration", out.frontmatter)))
        out.duration = *minutes;
    else if (const auto seconds = audioSeconds(folder))
        out.duration = minutesOf(*seconds);
    else if (const auto named = folderNameMinutes(folder.filename().string()))
        out.duration = *named;
    else if (facts.lastStart)
        out.duration = minutesOf(*facts.lastStart);
    out.speakers = positive(frontmatterInteger("speakers", out.frontmatter)).value_or(facts.speakers);
    return out;
}

std::string SummaryRerunInput::summaryInput(const std::string& transcript,
                                            const std::optional<std::string>& frontmatter) {
    if (!frontmatter || Unicode::trimWhitespace(*frontmatter).empty()) return transcript;
    return SummarizationService::framedInput(transcript, *frontmatter);
}

std::optional<std::int64_t> SummaryRerunInput::frontmatterInteger(
    std::string_view key, const std::optional<std::string>& frontmatter) {
    return SummaryFrontmatter::integer(key, frontmatter);
}

std::int64_t SummaryRerunInput::durationMinutes(const std::vector<TranscriptSegment>& segments) {
    double last = 0;
    // The latest end wins, whatever the order of the segments.
    for (const auto& segment : segments)
        if (segment.endTime > last) last = segment.endTime;
    return minutesOf(last);
}

std::int64_t SummaryRerunInput::speakerCount(const std::vector<TranscriptSegment>& segments) {
    std::set<std::string_view> speakers;
    // An empty label counts as a speaker here, whereas transcriptFacts skips such lines.
    for (const auto& segment : segments) speakers.insert(segment.speaker);
    return static_cast<std::int64_t>(speakers.size());
}

}  // namespace corvane
