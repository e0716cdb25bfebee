#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/TranscriptSegment.hpp"

namespace corvane {

// What a repeated summary sends the providers and writes into the new frontmatter, rebuilt
// from what a finished meeting folder still holds: transcript.txt, transcript_merged.json and
// the earlier summary.md.
struct SummaryRerunInput {
    std::string transcript;                  // transcript.txt as read
    std::string input;                       // the text for the providers
    std::optional<std::string> frontmatter;  // the earlier one, kept in the new file
    std::int64_t duration = 0;               // whole minutes
    std::int64_t speakers = 0;

    // Reads the folder. Throws std::filesystem::filesystem_error when transcript.txt cannot be
    // read as UTF-8 text; a missing or unreadable summary or merged transcript counts as none.
    static SummaryRerunInput read(const std::filesystem::path& folder);

    // The frontmatter of the folder's summary.md; none when it is missing, unreadable or has none.
    static std::optional<std::string> frontmatterFromSummary(const std::filesystem::path& folder);
    // The folder's transcript_merged.json; empty when it is missing or does not decode.
    static std::vector<TranscriptSegment> loadMergedSegments(const std::filesystem::path& folder);

    // The transcript behind the earlier frontmatter in the summariser's own framing; the bare
    // transcript when there is no frontmatter or it is blank.
    static std::string summaryInput(const std::string& transcript,
                                    const std::optional<std::string>& frontmatter);
    // A top-level key's whole-number value in a frontmatter (see SummaryFrontmatter::integer).
    static std::optional<std::int64_t> frontmatterInteger(std::string_view key,
                                                          const std::optional<std::string>& frontmatter);
    // The last segment's end in whole minutes, rounded up; 0 without segments.
    static std::int64_t durationMinutes(const std::vector<TranscriptSegment>& segments);
    // Distinct speaker labels, compared exactly.
    static std::int64_t speakerCount(const std::vector<TranscriptSegment>& segments);

    // What transcript.txt ("[00:00:41.250] Speaker 1: text" lines) tells without the merged
    // transcript: its distinct speaker labels and the start of its last line in seconds.
    struct TranscriptFacts {
        std::int64_t speakers = 0;
        std::optional<double> lastStart;
    };
    static TranscriptFacts transcriptFacts(std::string_view transcript);
    // The length of the longest audio track the folder still holds, in seconds: the recorded
    // WAVs or their MP3 copies; none when there is none that reads.
    static std::optional<double> audioSeconds(const std::filesystem::path& folder);
    // The minutes a finished folder's name ends with ("…_45m"); none without them.
    static std::optional<std::int64_t> folderNameMinutes(std::string_view name);
};

}  // namespace corvane
