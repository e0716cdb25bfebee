#pragma once
#include <QWidget>

#include "views/settings/SettingsFieldBinder.hpp"

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace corvane {

class ChoicePicker;
class ElidedLabel;
class SettingsPageModel;
class SettingsToggleRow;

// The Transcription tab: the speech models' card with its download button, the microphone's
// echo cancellation and the speaker settings handed to the `stt` tool. The models' status is
// asked for again each time the tab is shown.
class TranscriptionSettingsGroup : public QWidget {
    Q_OBJECT

  public:
    explicit TranscriptionSettingsGroup(SettingsPageModel& model, QWidget* parent = nullptr);

    void refresh();

    QLabel* modelSymbol() const { return symbol_; }
    QLabel* installStateLabel() const { return state_; }
    QPushButton* downloadButton() const { return download_; }
    ElidedLabel* pathLabel() const { return path_; }
    QLabel* cacheSizeLabel() const { return size_; }
    QLabel* missingFilesLabel() const { return missing_; }
    QLabel* modelMessage() const { return message_; }
    SettingsToggleRow* voiceProcessingRow() const { return voiceProcessing_; }
    ChoicePicker* speakersModePicker() const { return mode_; }
    QSpinBox* speakersCountStepper() const { return count_; }
    QSlider* thresholdSlider() const { return threshold_; }
    QLabel* thresholdValue() const { return thresholdValue_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    SettingsPageModel& model_;
    SettingsFieldBinder fields_;
    QLabel* symbol_;
    QLabel* state_;
    QPushButton* download_;
    ElidedLabel* path_;
    QLabel* size_;
    QLabel* missing_;
    QLabel* message_;
    SettingsToggleRow* voiceProcessing_;
    ChoicePicker* mode_;
    QSpinBox* count_;
    QSlider* threshold_;
    QLabel* thresholdValue_;
};

}  // namespace corvane
