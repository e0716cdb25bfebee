#pragma once

#include <QObject>

#include "recording/AudioLevelSnapshot.hpp"

namespace corvane {

// The levels the dashboard's meters draw. Levels are kept in twentieths, so four reads a second
// wake the meters only when a drawn bar or label would change.
class AudioLevelStore : public QObject {
    Q_OBJECT

  public:
    explicit AudioLevelStore(QObject* parent = nullptr);

    const AudioLevelSnapshot& levels() const { return levels_; }

    // Stores the snapshot, quantized, when anything the meters show differs.
    void update(const AudioLevelSnapshot& snapshot);
    // Back to the default snapshot; observers hear of it even when nothing changed.
    void reset();

    static double quantizedLevel(double level);

  signals:
    void levelsChanged();

  private:
    AudioLevelSnapshot levels_;
};

}  // namespace corvane
