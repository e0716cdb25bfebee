#pragma once

#include <QColor>
#include <QWidget>

#include "recording/AudioLevelSnapshot.hpp"

namespace corvane {

class AudioLevelMeterRow;
class AudioLevelStore;

// The status pane's meters while a recording runs: system audio, and the microphone unless it is
// paused (then the row is absent, not silent). They follow the store's publications.
class AudioLevelMetersView : public QWidget {
    Q_OBJECT

  public:
    static QColor microphoneColor() { return QColor::fromRgbF(0.2f, 0.5f, 0.88f); }

    AudioLevelMetersView(AudioLevelStore& store, bool microphonePaused, QWidget* parent = nullptr);

    static QString echoCancellationText(EchoCancellationStatus status);

    AudioLevelMeterRow* systemRow() const { return system_; }
    // Null while the microphone is paused.
    AudioLevelMeterRow* microphoneRow() const { return microphone_; }

  private:
    void showLevels(const AudioLevelSnapshot& levels);

    AudioLevelMeterRow* system_;
    AudioLevelMeterRow* microphone_ = nullptr;
};

}  // namespace corvane
