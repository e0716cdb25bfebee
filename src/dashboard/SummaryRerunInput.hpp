#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
};

}  // namespace corvane
