#pragma once

#include <array>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class LoggingService;

enum class CaptureTrack { system, microphone };

// The stretches in which a recording's tracks had no audio to capture (an audio server away, a
// stream the server ended, no microphone to take up) and held silence instead. Each that lasted
// over a second becomes a "recording_gap: " warning with its length, whether it closed while
// the recording ran or was still open when it ended, so that the job says where its tracks are
// silent for no reason of the meeting's. Thread-safe.
class CaptureGaps {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit CaptureGaps(std::shared_ptr<LoggingService> log);

    // Forgets all gaps; times are told against `origin`, the start of the recording.
    void reset(TimePoint origin);
    // `track` has no audio from `at` on; `during` says why ("while the audio server was away").
    // A gap already open keeps its start and reason.
    void open(CaptureTrack track, TimePoint at, const std::string& during);
    // When the open gap of `track` began, or none.
    std::optional<TimePoint> openSince(CaptureTrack track) const;
    // The tracks have audio again from `at`. Two that lost it and found it together make one
    // warning for both.
    void close(std::initializer_list<CaptureTrack> tracks, TimePoint at);
    // The recording ended at `at`: the gaps still open are told up to there.
    void closeAtEnd(TimePoint at);
    std::vector<std::string> warnings() const;

  private:
    struct Open {
        TimePoint since;
        std::string during;
    };
    void closeLocked(const std::vector<CaptureTrack>& tracks, TimePoint at, bool atEnd);
    // A gap of one track, or of both together when `track` is none.
    void warn(std::optional<CaptureTrack> track, const Open& gap, TimePoint at, bool atEnd);

    const std::shared_ptr<LoggingService> log_;
    mutable std::mutex mutex_;
    TimePoint origin_;
    std::array<std::optional<Open>, 2> open_;
    std::vector<std::string> warnings_;
};

}  // namespace corvane
