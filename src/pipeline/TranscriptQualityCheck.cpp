/*
 * Judges whether a transcript is plausible for the length of its recording. The word count of all
 * segments is set against the duration of the system track, and a total that is too low yields a
 * warning text. The last function puts that text into a copy of the session, then saves the job,
 * then writes the logs. The session passed in stays as it was, so callers must carry on with the
 * returned one.
 */
#include "pipeline/TranscriptQualityCheck.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "core/common/DecimalFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/Job.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"

namespace corvane::TranscriptQualityCheck {

namespace {
// Goes by Unicode category, so symbols such as "+" or "$" are not punctuation and count as part of
// a word.
bool isPunctuation(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Walks neighbouring pairs of grapheme boundaries and counts each step from a separator into a
// word; empty text gives 0.
std::size_t wordCount(std::string_view text) {
    const auto boundaries = Unicode::graphemeBoundaries(text);
    std::size_t words = 0;
    bool inWord = false;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::size_t start = boundaries[i];
        const std::size_t end = boundaries[i + 1];
        const auto first = Unicode::decodeAt(text, start);
        if (!first) break;
        const bool single = first->next == end;
        // White space is judged by the first code point alone, so a CR LF pair still separates.
        // Punctuation must be the whole grapheme, so a mark carrying a combining accent belongs to
        // the word.
        const bool separator =
            Unicode::isWhitespace(first->codePoint) || (single && isPunctuation(first->codePoint));
        if (separator) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::string formatDurationMinutes(double seconds) {
    return std::to_string(static_cast<long long>(std::round(seconds / 60.0))) + "m";
}

std::vector<std::string> transcriptQualityWarnings(const RecordingSession& session,
                                                   const std::vector<TranscriptSegment>& segments) {
    double duration = 0;
    try {
        duration = MeetingFacts::audioDuration(session.paths.systemWavURL);
    } catch (const std::exception&) {
        // A length that cannot be read means no warning, not an error for the caller.
        return {};
    }
    if (duration < minimumCheckedDuration) return {};
    std::size_t words = 0;
    for (const auto& segment : segments) words += wordCount(segment.text);
    const double minutes = duration / 60.0;
    // The cast drops the fraction: 630 s is 10.5 minutes, and 262.5 becomes 262. So 262 words
    // pass, while 261 give a warning with "11m" and "24.9 wpm".
    const auto expected = static_cast<std::size_t>(minimumWordsPerMinute * minutes);
    if (words >= expected) return {};
    const double rate = static_cast<double>(words) / std::max(minutes, 1.0);
    if (rate >= minimumWordsPerMinute) return {};
    return {
        "transcript_suspiciously_short: " + formatDurationMinutes(duration) + " of audio produced only " +
        std::to_string(words) + " words (" + fixedDecimal(rate, 1) +
        " wpm). System audio capture or transcription may be degraded; verify the audio before trusting the "
        "summary."};
}

RecordingSession sessionByAddingTranscriptQualityWarnings(const RecordingSession& session,
                                                          const std::vector<TranscriptSegment>& segments,
                                                          const PipelineJobBookkeeping& bookkeeping,
                                                          const PipelineJobGuard& guard) {
    const auto warnings = transcriptQualityWarnings(session, segments);
    if (warnings.empty()) return session;
    RecordingSession updated = session.withRecordingWarnings(warnings);
    // Saved before logging: if this throws, neither log mentions the warning.
    bookkeeping.saveUpdatedJob(updated, JobStatus::processing, JobStage::mergingTranscripts, std::nullopt,
                               std::nullopt, guard);
    for (const auto& warning : warnings) {
        bookkeeping.logger().log("Transcript quality warning for job " + session.jobId + ": " + warning,
                                 LoggingService::LogLevel::warn, "Pipeline");
        PipelineJobBookkeeping::appendToJobLog("WARN: " + warning + "\n", session.paths.jobLogURL);
    }
    return updated;
}

}  // namespace corvane::TranscriptQualityCheck
