#pragma once
#include <filesystem>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "recording/RecordingSession.hpp"
#include "summary/SummaryMetadata.hpp"
#include "transcription/TranscriptSegment.hpp"

namespace corvane {

// Gathers the facts about a meeting that go into the summary prompt and the frontmatter of
// "summary.md": the speaker settings used, what each track holds, the calendar event and the
// warnings. Never fails: a fact that cannot be read is reported as missing or invalid.
namespace SummaryMetadataAssembly {

// `settings` are the meeting's effective settings (any speaker override applied).
SummaryMetadata summaryMetadata(const AppSettings& settings, const RecordingSession& session,
                                const std::vector<TranscriptSegment>& segments);
// One track's facts from its WAV file and its own segments.
SummaryAudioTrackMetadata audioTrackMetadata(const std::filesystem::path& url,
                                             const std::vector<TranscriptSegment>& segments);

}  // namespace SummaryMetadataAssembly
}  // namespace corvane
