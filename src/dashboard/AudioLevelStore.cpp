/*
 * Keeps the last published meter levels and signals when they change. An update is quantized
 * first, then compared with the stored snapshot, and dropped when equal.
 */
#include "dashboard/AudioLevelStore.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A field missing from this list could change alone without being stored or signalled. Exact
// comparison of the levels works because both sides are already quantized.
bool shouldPublish(const AudioLevelSnapshot& candidate, const AudioLevelSnapshot& current) {
    return candidate.system != current.system || candidate.microphone != current.microphone ||
           candidate.systemSource != current.systemSource ||
           candidate.microphoneSource != current.microphoneSource ||
           candidate.microphoneEchoCancellation != current.microphoneEchoCancellation ||
           candidate.systemWithoutAudio != current.systemWithoutAudio ||
           candidate.microphoneWithoutAudio != current.microphoneWithoutAudio;
}

}  // namespace

AudioLevelStore::AudioLevelStore(QObject* parent) : QObject(parent) {}

double AudioLevelStore::quantizedLevel(double level) {
    // The negated test also sends NaN to zero.
    if (!(level >= 0)) return 0;
    // 0.52 becomes 10.4, rounds to 10 and gives 0.5; anything above 1 gives 1.
    return std::round(std::min(level, 1.0) * 20) / 20;
}

void AudioLevelStore::update(const AudioLevelSnapshot& snapshot) {
    AudioLevelSnapshot candidate = snapshot;
    candidate.system = quantizedLevel(snapshot.system);
    candidate.microphone = quantizedLevel(snapshot.microphone);
    if (!shouldPublish(candidate, levels_)) return;
    // Stored before the signal, so a slot reading levels() sees the new values.
    levels_ = std::move(candidate);
    emit levelsChanged();
}

void AudioLevelStore::reset() {
    levels_ = AudioLevelSnapshot{};
    emit levelsChanged();
}

}  // namespace corvane
