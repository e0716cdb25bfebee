#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "recording/CaptureGaps.hpp"
#include "recording/audio/PulseRecordStream.hpp"

namespace corvane {

// Told of silence a track holds in place of audio: `seconds` of it from `from` on the clock, and
// for a restart the moment its track's audio ended before it (`silentSince`).
using TrackSilenceHandler =
    std::function<void(SilenceCause cause, std::chrono::steady_clock::time_point from, double seconds,
                       std::chrono::steady_clock::time_point silentSince)>;

// A restart of a track's capture: when it began, and where the track's audio ended before it
// (earlier when the old stream ended holding audio it never handed over).
struct TrackRestart {
    std::chrono::steady_clock::time_point at;
    std::chrono::steady_clock::time_point audioEndedAt;
};

// What a new stream of a track tells of its silence: audio the server lost, where it went
// missing; and, for the stream of a restart, the restart's own time and the wait for the
// stream's first audio together, also when the stream ends before any. The first stream of a
// recording tells no start: the recording begins with it. `askedAt`: when the stream was asked
// for (now when none is given: made just before).
PulseRecordStream::SilenceHandler trackSilence(
    const TrackSilenceHandler& handler, int sampleRate, std::optional<TrackRestart> restart,
    std::optional<std::chrono::steady_clock::time_point> askedAt = std::nullopt);

}  // namespace corvane
