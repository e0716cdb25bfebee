#include "views/window/DashboardToolbar.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "views/components/ElidedLabel.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewText.hpp"
#include "views/window/ToolbarState.hpp"

namespace corvane {

DashboardToolbar::DashboardToolbar(QWidget* parent)
    : QWidget(parent),
      titleBlock_(new QWidget(this)),
      title_(new ElidedLabel(QString(), CVTypography::pageTitle(), CVDesign::primaryText(), Qt::ElideRight,
                             titleBlock_)),
      subtitle_(new ElidedLabel(QString(), CVTypography::pageSubtitle(), CVDesign::secondaryText(),
                                Qt::ElideRight, titleBlock_)),
      controls_(new QWidget(this)),
      pill_(new StatusPill(controls_)),
      permissions_(new ToolbarTextButton(text("Permissions"), "lock.shield", ToolbarButtonRole::plain, true,
                                         controls_)),
      record_(ToolbarTextButton::makeRecordButton(text("Start Recording"), text("Record"), "record.circle",
                                                  true, controls_)),
      stop_(new ToolbarIconButtonView(text("Stop Recording"), "stop.circle", text("Stop Recording"),
                                      ToolbarButtonRole::destructive, false, controls_)),
      microphone_(new ToolbarIconButtonView(text("Pause Microphone"), "mic.slash", QString(),
                                            ToolbarButtonRole::plain, false, controls_)),
      forceStop_(new ToolbarIconButtonView(
          text("Force-stop Current Recording"), "xmark.circle",
          text("Force-stop the active recording if the normal stop button is stuck."),
          ToolbarButtonRole::plain, false, controls_)),
      recheck_(new ToolbarIconButtonView(text("Recheck"), "arrow.clockwise",
                                         text("Refresh dashboard data and recheck permissions."),
                                         ToolbarButtonRole::plain, true, controls_)) {
    setFixedHeight(bandHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The title stands at one height whatever the subtitle holds: where the subtitle takes a second
    // line it grows downwards, into room kept for it, so nothing above it moves.
    auto* titles = new QVBoxLayout(titleBlock_);
    titles->setContentsMargins(0, titleTop(), 0, 0);
    titles->setSpacing(titleSpacing);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titles->addStretch(1);
    titleBlock_->setMinimumWidth(titleMinimumWidth);
    titleBlock_->setFixedHeight(bandHeight);
    titleBlock_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addSpacing(2);
    for (QWidget* control : std::initializer_list<QWidget*>{permissions_, pill_, record_, stop_, microphone_,
                                                            forceStop_, recheck_})
        row->addWidget(control, 0, Qt::AlignVCenter);
    controls_->setFixedHeight(34);
    // The control row keeps its full width; the title block gives way and truncates instead.
    controls_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* band = new QHBoxLayout(this);
    band->setContentsMargins(16, 0, 16, 0);
    band->setSpacing(10);
    band->addWidget(titleBlock_, 1, Qt::AlignTop);
    band->addWidget(controls_, 0, Qt::AlignVCenter);

    // The subtitle shows whole at the window's sizes, always in its own size: one too long for
    // the room (the permissions note, a Russian stage in a narrow window, the reason a start
    // failed) goes on to a second line.
    subtitle_->setProperty("keepsWhole", true);
    subtitle_->setMaximumLines(2);

    connect(permissions_, &ToolbarTextButton::activated, this,
            [this] { emit paneSelected(DashboardPane::permissions); });
    connect(record_, &ToolbarTextButton::activated, this, &DashboardToolbar::startRecordingRequested);
    connect(stop_, &ToolbarIconButtonView::activated, this, &DashboardToolbar::stopRecordingRequested);
    connect(microphone_, &ToolbarIconButtonView::activated, this,
            &DashboardToolbar::toggleMicrophonePauseRequested);
    // A force-stop throws the recording away: asked first.
    connect(forceStop_, &ToolbarIconButtonView::activated, this, [this] {
        if (discardQuestion_ && discardQuestion_(this)) emit forceStopRecordingRequested();
    });
    connect(recheck_, &ToolbarIconButtonView::activated, this, &DashboardToolbar::recheckRequested);
    setState(state_);
}

void DashboardToolbar::setState(const ToolbarState& state) {
    state_ = state;
    title_->setText(DashboardPanes::title(state.selectedPane));
    const bool lacksPermissions = state.needsPermissionSetup || state.lacksPermissionsToRecord;
    const bool recording = state.effectiveAppState == AppState::recording;
    if (lacksPermissions && state.microphoneNotFound) {
        subtitle_->setText(text("No microphone found: plug one in or choose an input."));
    } else if (recording && state.microphoneNotFound) {
        // A recording goes on without its microphone, until it is back; the pill keeps the
        // recording and its time, which leave the subtitle the room of a shorter line.
        subtitle_->setText(text("No microphone: its track records silence."));
    } else if (recording && (state.microphoneWithoutAudio || state.systemAudioWithoutAudio)) {
        subtitle_->setText(
            tracksWithoutAudioText(state.microphoneWithoutAudio, state.systemAudioWithoutAudio));
    } else if (lacksPermissions) {
        subtitle_->setText(text("Permissions are needed before recording."));
    } else if (!state.activitySummary) {
        subtitle_->setText(text("No active job."));
    } else {
        subtitle_->setText(*state.activitySummary);
    }

    permissions_->setVisible(state.needsPermissionSetup);
    pill_->setVisible(!state.needsPermissionSetup);
    // A start shows as one until its recorder runs; a meeting processed meanwhile keeps its pill.
    if (state.isStartingRecording && state.effectiveAppState != AppState::processing)
        pill_->setStartingRecording();
    else
        pill_->setAppState(state.effectiveAppState, state.activitySummary
                                                        ? std::optional<double>(state.activityDuration)
                                                        : std::nullopt);
    record_->setButtonEnabled(state.canStartRecording);

    const QString stopTitle = state.isStoppingRecording ? text("Stopping Recording") : text("Stop Recording");
    stop_->setTitle(stopTitle);
    stop_->setHelp(stopTitle);
    stop_->setSystemImage(state.isStoppingRecording ? "hourglass" : "stop.circle");
    stop_->setButtonEnabled(recording && !state.isStoppingRecording);

    microphone_->setTitle(state.isMicrophonePaused ? text("Resume Microphone") : text("Pause Microphone"));
    microphone_->setHelp(
        state.isMicrophonePaused
            ? text("Resume microphone capture.")
            : text("Write silence to the microphone track while keeping system audio recording."));
    microphone_->setSystemImage(state.isMicrophonePaused ? "mic.fill" : "mic.slash");
    microphone_->setButtonEnabled(recording);

    // Only a recording can be force-stopped; while a meeting is processed it would do nothing.
    forceStop_->setButtonEnabled(recording);
    recheck_->setButtonEnabled(!state.isRecheckingPermissions);
    controls_->adjustSize();
    controls_->setFixedWidth(controls_->sizeHint().width());
}

QString DashboardToolbar::tracksWithoutAudioText(bool microphone, bool systemAudio) {
    if (microphone && systemAudio) return text("No audio: both tracks record silence.");
    if (microphone) return text("No microphone audio: its track records silence.");
    return text("No system audio: its track records silence.");
}

int DashboardToolbar::titleTop() {
    // The title and two lines of subtitle centred in the band: one line leaves the second's room
    // empty below it.
    const int twoLines = QFontMetrics(CVTypography::pageTitle()).height() + titleSpacing +
                         2 * QFontMetrics(CVTypography::pageSubtitle()).lineSpacing();
    return std::max(0, (bandHeight - twoLines) / 2);
}

bool DashboardToolbar::askToDiscardRecording(QWidget* parent) {
    QMessageBox box(parent ? parent->window() : nullptr);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(text("Discard this recording? Its audio will be deleted."));
    QPushButton* discard = box.addButton(text("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(text("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == discard;
}

void DashboardToolbar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), CVDesign::contentBackground());
}

}  // namespace corvane
