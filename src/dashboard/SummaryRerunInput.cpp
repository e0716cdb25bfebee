#include "dashboard/SummaryRerunInput.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/Unicode.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryFrontmatter.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readOptionalUTF8(const fs::path& path) {
    try {
        auto text = readFileIfExists(path);
        if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> SummaryRerunInput::frontmatterFromSummary(const fs::path& folder) {
    const auto summary = readOptionalUTF8(folder / "summary.md");
    if (!summary) return std::nullopt;
    return SummaryFrontmatter::frontmatter(*summary);
}

std::vector<TranscriptSegment> SummaryRerunInput::loadMergedSegments(const fs::path& folder) {
    const auto text = readOptionalUTF8(folder / "transcript_merged.json");
    if (!text) return {};
    try {
        return nlohmann::json::parse(*text).get<std::vector<TranscriptSegment>>();
    } catch (const std::exception&) {
        return {};
    }
}

SummaryRerunInput SummaryRerunInput::read(const fs::path& folder) {
    const fs::path transcriptPath = folder / "transcript.txt";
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
    if (!segments.empty()) {
        out.duration = durationMinutes(segments);
        out.speakers = speakerCount(segments);
    } else {
        out.duration = frontmatterInteger("duration", out.frontmatter).value_or(0);
        out.speakers = frontmatterInteger("speakers", out.frontmatter).value_or(0);
    }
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
    for (const auto& segment : segments)
        if (segment.endTime > last) last = segment.endTime;
    // Segments are read from whole milliseconds, so the count always fits.
    return last > 0 && std::isfinite(last) ? static_cast<std::int64_t>(std::ceil(last / 60.0)) : 0;
}

std::int64_t SummaryRerunInput::speakerCount(const std::vector<TranscriptSegment>& segments) {
    std::set<std::string_view> speakers;
    for (const auto& segment : segments) speakers.insert(segment.speaker);
    return static_cast<std::int64_t>(speakers.size());
}

}  // namespace corvane
