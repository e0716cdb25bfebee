#pragma once
#include <string_view>

#include "transcription/TranscriptSegment.hpp"

namespace corvane {

// The two recorded tracks of a meeting.
enum class TranscriptionTrack { system, mic };

constexpr SourceTrack sourceTrack(TranscriptionTrack track) {
    return track == TranscriptionTrack::system ? SourceTrack::system : SourceTrack::mic;
}

// The folder inside the meeting's "tmp" folder that receives the tool's output for the
// track; the pipeline, the provider and start-up recovery all find results through it.
constexpr std::string_view outputDirectoryName(TranscriptionTrack track) {
    return track == TranscriptionTrack::system ? "stt-system" : "stt-mic";
}

}  // namespace corvane
