#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/PipelineJobGuard.hpp"
#include "recording/RecordingSession.hpp"
#include "transcription/TranscriptSegment.hpp"

namespace corvane {

class PipelineJobBookkeeping;

// Warns when a long system track produced a transcript far too short for its length: the
// usual sign of silent capture or a failing recogniser, which the summary must not hide.
namespace TranscriptQualityCheck {

// Below this many seconds of system audio no warning is given.
inline constexpr double minimumCheckedDuration = 600.0;
// Fewer words a minute than this is suspicious.
inline constexpr double minimumWordsPerMinute = 25.0;

// Runs of characters that are neither white space nor punctuation ("it's" is two words).
std::size_t wordCount(std::string_view text);
// Seconds as whole minutes, halves away from zero, with "m" ("11m" for 630 s).
std::string formatDurationMinutes(double seconds);
// None or one warning, from the system track's length and all segments' words.
std::vector<std::string> transcriptQualityWarnings(const RecordingSession& session,
                                                   const std::vector<TranscriptSegment>& segments);
// The session with any warning added (once); a new warning is also written to the job record
// (at "merging_transcripts"), the application log and the job log.
RecordingSession sessionByAddingTranscriptQualityWarnings(const RecordingSession& session,
                                                          const std::vector<TranscriptSegment>& segments,
                                                          const PipelineJobBookkeeping& bookkeeping,
                                                          const PipelineJobGuard& guard);

}  // namespace TranscriptQualityCheck
}  // namespace corvane
