#include "recording/audio/TrackSilence.hpp"

namespace corvane {

PulseRecordStream::SilenceHandler trackSilence(
    const TrackSilenceHandler& handler, int sampleRate,
    std::optional<std::chrono::steady_clock::time_point> restartedAt) {
    if (!handler || sampleRate <= 0) return {};
    const auto askedAt = std::chrono::steady_clock::now();
    return [handler, sampleRate, restartedAt, askedAt](PulseRecordStream::Silence kind, std::int64_t frames) {
        const double seconds = static_cast<double>(frames) / sampleRate;
        if (kind == PulseRecordStream::Silence::lost) {
            const auto now = std::chrono::steady_clock::now();
            handler(SilenceCause::lost,
                    now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds)),
                    seconds);
        } else if (restartedAt) {
            handler(SilenceCause::restart, *restartedAt,
                    std::chrono::duration<double>(askedAt - *restartedAt).count() + seconds);
        }
    };
}

}  // namespace corvane
