#include "recording/audio/TrackSilence.hpp"

namespace corvane {

PulseRecordStream::SilenceHandler trackSilence(const TrackSilenceHandler& handler, int sampleRate,
                                               std::optional<TrackRestart> restart,
                                               std::optional<std::chrono::steady_clock::time_point> asked) {
    if (!handler || sampleRate <= 0) return {};
    const auto askedAt = asked.value_or(std::chrono::steady_clock::now());
    return [handler, sampleRate, restart, askedAt](PulseRecordStream::Silence kind, std::int64_t frames,
                                                   std::chrono::steady_clock::time_point at) {
        const double seconds = static_cast<double>(frames) / sampleRate;
        if (kind == PulseRecordStream::Silence::lost) {
            // Where the silence lands in the track, not when it was found out: a loss is judged
            // over a while, and a stop's last reads come after its end.
            handler(SilenceCause::lost, at, seconds, at);
        } else if (restart) {
            handler(kind == PulseRecordStream::Silence::start ? SilenceCause::restart
                                                              : SilenceCause::restartCutShort,
                    restart->at, std::chrono::duration<double>(askedAt - restart->at).count() + seconds,
                    restart->audioEndedAt);
        }
    };
}

}  // namespace corvane
