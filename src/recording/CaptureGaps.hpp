#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class LoggingService;

enum class CaptureTrack { system, microphone };
// Why a track holds silence in place of audio: a restart of its capture (a device switch, a
// stream taken up again), a restart whose stream ended before it placed any audio, or audio the
// server lost.
enum class SilenceCause { restart, restartCutShort, lost };

// A track that holds silence right now for want of its audio, since when and why ("while the
// audio server sent the stream no audio").
struct TrackWithoutAudio {
    CaptureTrack track = CaptureTrack::microphone;
    std::chrono::steady_clock::time_point since;
    std::string during;
    // Its device is still there and the server sends its stream nothing (a source suspended, its
    // links cut): nothing else tells the user, as the device watch does of a device gone.
    bool deviceStays = false;

    bool operator==(const TrackWithoutAudio&) const = default;
};

// The stretches in which a recording's tracks had no audio to capture (an audio server away, a
// stream the server ended, no microphone to take up, a capture restarted) and held silence
// instead. Each that lasted over a blink becomes a "recording_gap: " warning with its length,
// whether it closed while the recording ran or was still open when it ended; the audio the
// server lost is one warning per track at the end, however many holes it left. So the job says
// where its tracks are silent for no reason of the meeting's. Thread-safe.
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
    // The gaps open now: the tracks without their audio at this moment.
    std::vector<TrackWithoutAudio> openGaps() const;
    // Called whenever a gap opens or closes, after the change and outside the lock; set before
    // the recording starts.
    void setOpenGapsHandler(std::function<void()> handler);
    // The tracks have audio again from `at`. Two that lost it and found it together make one
    // warning for both.
    void close(std::initializer_list<CaptureTrack> tracks, TimePoint at);
    // A restart begun at `from` put `seconds` of silence into `track` from there on (its own
    // time and the wait for the new stream's first audio), and the silence before it from
    // `silentSince` on (audio the old stream still held when it ended): the track's open gap
    // ends only where that silence does; without one the silence is a gap of its own, and so is
    // the part before a gap that opened after the restart began. A restart whose stream
    // `placedAudio` never ends the open gap, which the next stream does.
    void restarted(CaptureTrack track, TimePoint from, double seconds,
                   std::optional<TimePoint> silentSince = std::nullopt, bool placedAudio = true);
    // `seconds` of `track`'s audio the server lost, from `from` on, now silence in the track.
    void lost(CaptureTrack track, TimePoint from, double seconds);
    // The recording ended at `at`: the gaps still open are told up to there, and the audio
    // lost so far.
    void closeAtEnd(TimePoint at);
    std::vector<std::string> warnings() const;

  private:
    struct Open {
        TimePoint since;
        std::string during;
    };
    struct Lost {
        int holes = 0;
        double seconds = 0;
        TimePoint first;
        TimePoint last;
    };
    void restartedLocked(CaptureTrack track, TimePoint from, double seconds,
                         std::optional<TimePoint> silentSince, bool placedAudio);
    void closeLocked(const std::vector<CaptureTrack>& tracks, TimePoint at, bool atEnd);
    // Under the lock: whether the open gaps differ from those the handler last heard of.
    bool openGapsChangedLocked();
    void tellOpenGapsChanged(bool changed) const;
    // A gap of one track, or of both together when `track` is none.
    void warn(std::optional<CaptureTrack> track, const Open& gap, TimePoint at, bool atEnd);
    void warnLost(CaptureTrack track, const Lost& lost);
    void tell(std::string warning);

    const std::shared_ptr<LoggingService> log_;
    mutable std::mutex mutex_;
    TimePoint origin_;
    std::array<std::optional<Open>, 2> open_;
    std::array<Lost, 2> lost_;
    std::vector<std::string> warnings_;
    unsigned toldOpen_ = 0;
    std::function<void()> openGapsChanged_;
};

}  // namespace corvane
