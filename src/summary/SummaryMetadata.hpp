#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/CalendarEvent.hpp"

namespace corvane {

// What was asked of the speech-to-text tool for this meeting.
struct SummaryTranscriptionMetadata {
    std::string speakersMode;  // "auto", "calendar" or "fixed"
    std::int64_t speakersCount = 0;
    std::string systemSpeakers;  // the fixed count as decimal text, or "auto"
    std::int64_t microphoneSpeakers = 0;
    double threshold = 0;

    bool operator==(const SummaryTranscriptionMetadata&) const = default;
};

// One recorded track as the pipeline found it.
struct SummaryAudioTrackMetadata {
    std::string status;  // "missing", "invalid", "recorded" or "recorded_no_speech"
    double durationSeconds = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t segments = 0;
    std::int64_t speakers = 0;

    bool operator==(const SummaryAudioTrackMetadata&) const = default;
};

struct SummaryAudioMetadata {
    SummaryAudioTrackMetadata system;
    SummaryAudioTrackMetadata microphone;

    bool operator==(const SummaryAudioMetadata&) const = default;
};

// The facts about a meeting that go both into the summary file's frontmatter and ahead of the
// transcript in the provider's input.
struct SummaryMetadata {
    SummaryTranscriptionMetadata transcription;
    SummaryAudioMetadata audio;
    std::optional<CalendarEvent> calendar;
    std::vector<std::string> warnings;  // one line of English each

    bool operator==(const SummaryMetadata&) const = default;
};

}  // namespace corvane
