#pragma once
// The one shape of a transcript everywhere in the system: an utterance with its times, its
// speaker, its text and the track it came from. Its JSON form is what
// "transcript_merged.json" holds, read back on resume, by the dashboard and by the local API.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Error.hpp"

namespace corvane {

enum class SourceTrack { system, mic };

std::string_view toString(SourceTrack track);
// None for any text other than "system" and "mic".
std::optional<SourceTrack> sourceTrackFromString(std::string_view text);

// A segment whose time cannot be stored as whole milliseconds (not finite, or too large).
class TranscriptEncodingError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

struct TranscriptSegment {
    double startTime = 0;  // seconds from the start of the recording
    double endTime = 0;
    std::string speaker;
    std::string text;  // may hold line breaks
    SourceTrack sourceTrack = SourceTrack::system;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// Seconds as whole milliseconds, halves away from zero, computed on the double product.
// Throws TranscriptEncodingError for a value that is not finite or does not fit 64 bits.
std::int64_t millisecondsFromSeconds(double seconds);

// Keys "sourceTrack", "speaker", "startMs", "endMs", "text". Writing throws
// TranscriptEncodingError for a time that cannot be stored; reading requires all five keys
// and throws JsonDecodeError otherwise.
void to_json(nlohmann::json& j, const TranscriptSegment& segment);
void from_json(const nlohmann::json& j, TranscriptSegment& segment);

}  // namespace corvane
