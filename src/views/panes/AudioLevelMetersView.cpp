/*
 * Shows one meter row for system audio and, unless the microphone is paused, a second one for the
 * microphone. The constructor fills the rows from the store's current snapshot, so they are right
 * before the first signal arrives. After that each levelsChanged runs showLevels, which pushes
 * source, level and missing-audio state into the rows that exist; it neither creates nor removes a
 * row.
 */
#include "views/panes/AudioLevelMetersView.hpp"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dashboard/AudioLevelStore.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/AudioLevelMeterRow.hpp"

namespace corvane {

AudioLevelMetersView::AudioLevelMetersView(AudioLevelStore& store, bool microphonePaused, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const AudioLevelSnapshot& levels = store.levels();
    system_ = new AudioLevelMeterRow(text("System audio"), levels.systemSource, {}, "speaker.wave.2",
                                     levels.system, CVDesign::accent(), this);
    system_->setObjectName(QStringLiteral("systemAudio"));
    system_->setWithoutAudio(levels.systemWithoutAudio);
    column->addWidget(system_);
    // The pause flag is read once, here. A change of it needs a new view, since showLevels only
    // updates a row that already exists.
    if (!microphonePaused) {
        microphone_ = new AudioLevelMeterRow(text("Microphone"), levels.microphoneSource,
                                             echoCancellationText(levels.microphoneEchoCancellation), "mic",
                                             levels.microphone, microphoneColor(), this);
        microphone_->setObjectName(QStringLiteral("microphone"));
        microphone_->setWithoutAudio(levels.microphoneWithoutAudio);
        column->addWidget(microphone_);
    }
    // The view is the connection's context, so Qt drops the lambda when the view is destroyed; the
    // captured store is the sender itself.
    connect(&store, &AudioLevelStore::levelsChanged, this, [this, &store] { showLevels(store.levels()); });
}

QString AudioLevelMetersView::echoCancellationText(EchoCancellationStatus status) {
    switch (status) {
        case EchoCancellationStatus::enabled:
            return text("Echo cancellation: on");
        case EchoCancellationStatus::disabled:
            return text("Echo cancellation: off");
        case EchoCancellationStatus::bypassed:
            return text("Echo cancellation: off (the microphone records the output)");
        // Unknown leaves the switch to share the final return, which also answers a value outside
        // the enumerators.
        case EchoCancellationStatus::unknown:
            break;
    }
    return text("Echo cancellation: unknown");
}

void AudioLevelMetersView::showLevels(const AudioLevelSnapshot& levels) {
    system_->setSource(levels.systemSource, {});
    system_->setLevel(levels.system);
    system_->setWithoutAudio(levels.systemWithoutAudio);
    if (microphone_) {
        microphone_->setSource(levels.microphoneSource,
                               echoCancellationText(levels.microphoneEchoCancellation));
        microphone_->setLevel(levels.microphone);
        microphone_->setWithoutAudio(levels.microphoneWithoutAudio);
    }
}

}  // namespace corvane
