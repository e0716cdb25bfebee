#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "recording/CaptureGaps.hpp"
#include "recording/audio/PulseRecordStream.hpp"

namespace corvane {

// Told of silence a track holds in place of audio: `seconds` of it from `from` on the clock.
using TrackSilenceHandler =
    std::function<void(SilenceCause cause, std::chrono::steady_clock::time_point from, double seconds)>;

// What a new stream of a track tells of its silence: audio the server lost, where it went
// missing; and, for the stream of a restart begun at `restartedAt`, the restart's own time and
// the wait for the stream's first audio together. The first stream of a recording tells no
// start: the recording begins with it. Made just before the stream is asked for.
PulseRecordStream::SilenceHandler trackSilence(
    const TrackSilenceHandler& handler, int sampleRate,
    std::optional<std::chrono::steady_clock::time_point> restartedAt);

}  // namespace corvane
