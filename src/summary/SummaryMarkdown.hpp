#pragma once
// The summary.md format: a YAML frontmatter of what made the summary and what was known of the
// recording, an optional warning block, the summary, and an optional footer. Pure rendering;
// SummarizationService writes the file.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/SummaryMetadata.hpp"
#include "summary/SummaryProviderMetadata.hpp"

namespace corvane {

class SummaryMarkdown {
  public:
    SummaryMarkdown() = delete;

    using TimePoint = std::chrono::system_clock::time_point;

    // Everything that goes into one summary.md.
    struct Document {
        std::string summary;
        TimePoint date;
        std::int64_t durationMinutes = 0;
        std::int64_t speakers = 0;
        std::string model;
        std::optional<SummaryProviderMetadata> provider;
        std::optional<SummaryMetadata> metadata;
        // The lines between the "---" lines of an earlier summary.md of the same folder;
        // used only without metadata.
        std::optional<std::string> preservedFrontmatter;
        std::optional<std::string> status;
        std::optional<std::string> summaryError;
        bool includeFooter = true;
    };

    static constexpr std::string_view fileName = "summary.md";
    static constexpr std::string_view footerLine = "Recorded with [Corvane](https://corvane.app)";

    // The whole file.
    static std::string render(const Document& document);
    // The frontmatter lines, without the "---" lines.
    static std::vector<std::string> frontmatter(const Document& document);
    // The "transcription", "audio", "calendar" and "warnings" lines of the metadata.
    static std::vector<std::string> metadataFrontmatter(const SummaryMetadata& metadata);
    // Whether a whole summary.md is the fallback written when no provider answered: its
    // frontmatter has the line "status: partial_success".
    static bool isFallback(std::string_view document);
    // The lines of an earlier frontmatter that the writer does not write anew.
    static std::vector<std::string> preservedLines(std::string_view frontmatter);

    // Scalars. A quoted text escapes backslash, double quote and every control or line-break
    // character the YAML way, so text from outside can never open a line of its own.
    static std::string quoted(std::string_view text);
    // Rounded to two places, halves away from zero; no decimals when whole ("120", "0.50").
    static std::string decimal(double value);
    // "2026-03-05T14:07:09.250Z".
    static std::string date(TimePoint time);
};

}  // namespace corvane
