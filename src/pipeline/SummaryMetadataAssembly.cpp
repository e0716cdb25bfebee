/*
 * Turns a meeting's settings, WAV files and transcript segments into the one metadata value that
 * the summary stage passes on. The segments are split by source track, and each track is judged
 * from its own file and its own share of them, so speech on one side does not hide silence on the
 * other. Nothing is kept between calls.
 */
#include "pipeline/SummaryMetadataAssembly.hpp"

#include <set>

#include "pipeline/MeetingFacts.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane::SummaryMetadataAssembly {

namespace {
std::vector<TranscriptSegment> segmentsOf(const std::vector<TranscriptSegment>& segments, SourceTrack track) {
    std::vector<TranscriptSegment> result;
    for (const auto& segment : segments)
        if (segment.sourceTrack == track) result.push_back(segment);
    return result;
}
}  // namespace

SummaryAudioTrackMetadata audioTrackMetadata(const std::filesystem::path& url,
                                             const std::vector<TranscriptSegment>& segments) {
    SummaryAudioTrackMetadata facts;
    facts.sizeBytes = static_cast<std::int64_t>(MeetingFacts::fileSize(url));
    bool durationKnown = true;
    try {
        facts.durationSeconds = MeetingFacts::audioDuration(url);
    } catch (const std::exception&) {
        durationKnown = false;
        facts.durationSeconds = 0;
    }
    // Without a duration, a file with bytes is invalid and one without is missing. With one, 0
    // bytes is missing, and a duration of zero, below zero or NaN is invalid; only then do the
    // segments decide. So 12.5 seconds of audio with no segments is recorded_no_speech.
    if (!durationKnown)
        facts.status = facts.sizeBytes > 0 ? "invalid" : "missing";
    else if (facts.sizeBytes == 0)
        facts.status = "missing";
    else if (!(facts.durationSeconds > 0))
        facts.status = "invalid";
    else if (!segments.empty())
        facts.status = "recorded";
    else
        facts.status = "recorded_no_speech";
    facts.segments = static_cast<std::int64_t>(segments.size());
    // Distinct labels are counted: segments by A, B and A give 3 segments and 2 speakers.
    std::set<std::string> speakers;
    for (const auto& segment : segments) speakers.insert(segment.speaker);
    facts.speakers = static_cast<std::int64_t>(speakers.size());
    return facts;
}

SummaryMetadata summaryMetadata(const AppSettings& settings, const RecordingSession& session,
                                const std::vector<TranscriptSegment>& segments) {
    const FluidAudioSTTConfig config = fluidAudioSTTConfig(settings.transcription);
    SummaryMetadata metadata;
    metadata.transcription.speakersMode = config.speakersMode;
    metadata.transcription.speakersCount = config.speakersCount;
    // Fixed mode with a count of 3 gives the text 3; any other mode gives auto, whatever the
    // count.
    metadata.transcription.systemSpeakers =
        config.speakersMode == "fixed" ? std::to_string(config.speakersCount) : std::string("auto");
    metadata.transcription.microphoneSpeakers = 1;
    metadata.transcription.threshold = config.threshold;
    metadata.audio.system =
        audioTrackMetadata(session.paths.systemWavURL, segmentsOf(segments, SourceTrack::system));
    metadata.audio.microphone =
        audioTrackMetadata(session.paths.micWavURL, segmentsOf(segments, SourceTrack::mic));
    // With no stored metadata the calendar field keeps its default.
    if (const auto stored = MeetingFacts::storedAutopilotMetadata(session))
        metadata.calendar = stored->calendarEvent;
    metadata.warnings = session.recordingWarnings;
    return metadata;
}

}  // namespace corvane::SummaryMetadataAssembly
