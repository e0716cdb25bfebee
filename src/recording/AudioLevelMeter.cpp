/*
 * Turns sample buffers into a smoothed meter level and ages it on reading. A buffer's measured
 * level goes through update, which stores it with its time; decayedAt works out the fade from that
 * pair and changes nothing, so reading often does not speed it up.
 */
#include "recording/AudioLevelMeter.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr double kFloorDecibels = -55.0;
constexpr double kMinimumRMS = 0.000001;
constexpr double kFallWeight = 0.28;
constexpr double kHoldSeconds = 0.35;
constexpr double kDecayRate = 5.0;
constexpr double kSnapToZeroBelow = 0.01;

}  // namespace

double AudioLevelMeter::normalizedRMSLevel(std::span<const float> samples) {
    if (samples.empty()) return 0;
    double sumOfSquares = 0;
    for (const float sample : samples) {
        sumOfSquares += static_cast<double>(sample) * static_cast<double>(sample);
    }
    const double rms = std::sqrt(sumOfSquares / static_cast<double>(samples.size()));
    // The minimum keeps silence away from log10(0). An RMS of 0.1 is -20 dB, and (-20 + 55) / 55
    // gives about 0.64.
    const double decibels = 20.0 * std::log10(std::max(rms, kMinimumRMS));
    const double level = (decibels - kFloorDecibels) / -kFloorDecibels;
    // clamp would let NaN through.
    if (std::isnan(level)) return 0;
    return std::clamp(level, 0.0, 1.0);
}

double AudioLevelMeter::smoothed(double stored, double newLevel) {
    if (newLevel > stored) return newLevel;
    // A silent buffer after 0.8 gives 0.576.
    return newLevel * kFallWeight + stored * (1.0 - kFallWeight);
}

double AudioLevelMeter::decayed(double stored, std::chrono::duration<double> age) {
    if (age.count() <= kHoldSeconds) return stored;
    const double value = stored * std::exp(-kDecayRate * (age.count() - kHoldSeconds));
    return value > kSnapToZeroBelow ? value : 0;
}

void AudioLevelMeter::update(double newLevel, TimePoint now) {
    level_ = smoothed(level_, newLevel);
    updatedAt_ = now;
}

void AudioLevelMeter::reset(TimePoint now) {
    level_ = 0;
    updatedAt_ = now;
}

double AudioLevelMeter::decayedAt(TimePoint now) const {
    // Subtracting the earliest time point would overflow.
    if (updatedAt_ == TimePoint::min()) return 0;
    return decayed(level_, now - updatedAt_);
}

}  // namespace corvane
