#pragma once
#include <QWidget>
#include <functional>
#include <optional>

#include "core/lifecycle/AppState.hpp"
#include "dashboard/DashboardPane.hpp"
#include "views/window/ToolbarState.hpp"

namespace corvane {

class ElidedLabel;
class StatusPill;
class ToolbarIconButtonView;
class ToolbarTextButton;

// The 72-high band above the content: the pane's title, one line on what the recorder does, and
// the recording controls. When required permissions are missing, the status pill gives way to a
// button that opens the Permissions pane.
class DashboardToolbar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int bandHeight = 72;
    static constexpr int titleMinimumWidth = 142;
    static constexpr int titleSpacing = 2;
    // Where the title stands in the band, the same with one line of subtitle or two.
    static int titleTop();
    // What the subtitle says of recorded tracks without their audio; the tray says the same.
    static QString tracksWithoutAudioText(bool microphone, bool systemAudio);

    explicit DashboardToolbar(QWidget* parent = nullptr);

    void setState(const ToolbarState& state);
    const ToolbarState& state() const { return state_; }

    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* subtitleLabel() const { return subtitle_; }
    StatusPill* statusPill() const { return pill_; }
    ToolbarTextButton* permissionsButton() const { return permissions_; }
    ToolbarTextButton* recordButton() const { return record_; }
    ToolbarIconButtonView* stopButton() const { return stop_; }
    ToolbarIconButtonView* microphoneButton() const { return microphone_; }
    ToolbarIconButtonView* forceStopButton() const { return forceStop_; }
    ToolbarIconButtonView* recheckButton() const { return recheck_; }
    QWidget* titleBlock() const { return titleBlock_; }
    QWidget* controlRow() const { return controls_; }

    // Asks whether to discard the recording before a force-stop; a question box unless set.
    using DiscardQuestion = std::function<bool(QWidget* parent)>;
    void setDiscardQuestion(DiscardQuestion question) { discardQuestion_ = std::move(question); }
    // The question box: Discard or Cancel, Cancel the default.
    static bool askToDiscardRecording(QWidget* parent);

  signals:
    void paneSelected(corvane::DashboardPane pane);
    void startRecordingRequested();
    void stopRecordingRequested();
    void toggleMicrophonePauseRequested();
    void forceStopRecordingRequested();
    void recheckRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ToolbarState state_;
    QWidget* titleBlock_;
    ElidedLabel* title_;
    ElidedLabel* subtitle_;
    QWidget* controls_;
    StatusPill* pill_;
    ToolbarTextButton* permissions_;
    ToolbarTextButton* record_;
    ToolbarIconButtonView* stop_;
    ToolbarIconButtonView* microphone_;
    ToolbarIconButtonView* forceStop_;
    ToolbarIconButtonView* recheck_;
    DiscardQuestion discardQuestion_ = askToDiscardRecording;
};

}  // namespace corvane
