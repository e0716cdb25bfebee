#pragma once

#include <chrono>
#include <span>

namespace corvane {

// The meter of one embedded track: rises at once, falls gradually, and (for the microphone)
// fades to zero when buffers stop coming. Not thread-safe: the owning track's lock guards it.
class AudioLevelMeter {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // RMS of float samples on the 0..1 meter scale: -55 dBFS and below is 0, full scale is 1.
    static double normalizedRMSLevel(std::span<const float> samples);

    // Smoothing of a stored level by a new buffer's level.
    static double smoothed(double stored, double newLevel);

    // What a reader sees `age` after the last update: the stored level for 0.35 s, then an
    // exponential decay that snaps to 0 below 0.01.
    static double decayed(double stored, std::chrono::duration<double> age);

    void update(double newLevel, TimePoint now);
    // Drops the level to 0 now (pause, stop, restart).
    void reset(TimePoint now);

    double stored() const { return level_; }
    double decayedAt(TimePoint now) const;

  private:
    double level_ = 0;
    // Starts in the distant past so that a fresh meter reads 0.
    TimePoint updatedAt_ = TimePoint::min();
};

}  // namespace corvane
