/*
 * Shows the running job on a card, or an empty state when there is none. An update is first
 * reduced to a Shape, which says which rows and meters have to exist; the widgets are made anew
 * when that differs from the last one, and otherwise just get new values. A row's pointer is
 * therefore null while the current shape has no such row. bindTo feeds the card from the view
 * model, once at the call and again at each change signal.
 */
#include "views/panes/CurrentActivitySection.hpp"

#include <QVBoxLayout>
#include <algorithm>

#include "core/storage/JobIDGenerator.hpp"
#include "dashboard/DashboardStatusLabels.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/GridRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/AudioLevelMetersView.hpp"

namespace corvane {
namespace {

QString statusLabel(const std::string& statusOrStage) {
    return QString::fromStdString(DashboardStatusLabels::label(statusOrStage));
}

// Where the formatter gives an empty text, the row reads "0s" instead of looking blank.
QString durationText(double seconds) {
    const QString shown = DashboardFormatters::duration(seconds);
    return shown.isEmpty() ? QStringLiteral("0s") : shown;
}

}  // namespace

CurrentActivitySection::CurrentActivitySection(AudioLevelStore& levels, QWidget* parent)
    : SectionCard(text("Current Activity"), parent),
      levels_(levels),
      empty_(new EmptyState("waveform", text("No active recording right now"),
                            text("Click \u201CStart Recording\u201D to record the call, system audio, and "
                                 "microphone."),
                            emptyHeight, this)) {
    addWidget(empty_);
    setActivity(std::nullopt, false);
}

void CurrentActivitySection::setActivity(const std::optional<CurrentActivity>& activity,
                                         bool isMicrophonePaused,
                                         const std::optional<std::string>& statusNote) {
    Shape shape;
    if (activity) {
        shape.hasActivity = true;
        shape.showsSeparateStatus =
            DashboardStatusLabels::showsSeparateStatus(activity->status, activity->stage);
        shape.isRecording = activity->isRecording();
        // The pause matters only to the meters, which exist only while recording.
        shape.isMicrophonePaused = shape.isRecording && isMicrophonePaused;
    }
    // shape_ holds no value before the first call, and an empty optional differs from any Shape,
    // so the constructor's call rebuilds too. After that, a refresh that only moves the duration
    // from 12 to 13 seconds keeps the widgets, while a pause during recording replaces them all.
    if (shape != shape_) rebuild(shape);
    // Without an activity, rebuild has left job_ and stage_ null, so the lines below must not be
    // reached.
    if (!activity) return;
    job_->setValue(QString::fromStdString(JobIDGenerator::compactDisplay(activity->jobId)));
    job_->setToolTip(fromUtf8(activity->jobId));
    stage_->setValue(statusLabel(activity->stage));
    // A note is dropped when the status has no row of its own.
    if (status_) status_->setValue(statusNote ? fromUtf8(*statusNote) : statusLabel(activity->status));
    if (duration_) duration_->setValue(durationText(activity->duration));
}

void CurrentActivitySection::rebuild(const Shape& shape) {
    shape_ = shape;
    // The rows and meters are children of details_ and go with it, so the pointers to them have to
    // be cleared before anything reads them again.
    delete details_;
    details_ = nullptr;
    job_ = stage_ = status_ = duration_ = nullptr;
    meters_ = nullptr;
    empty_->setVisible(!shape.hasActivity);
    if (!shape.hasActivity) return;

    details_ = new QWidget(this);
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* grid = new QVBoxLayout;
    grid->setSpacing(5);
    job_ = new GridRow(text("Active job"), {}, details_);
    grid->addWidget(job_);
    stage_ = new GridRow(text("Current stage"), {}, details_);
    grid->addWidget(stage_);
    if (shape.showsSeparateStatus) {
        status_ = new GridRow(text("Status"), {}, details_);
        grid->addWidget(status_);
    }
    if (shape.isRecording) {
        duration_ = new GridRow(text("Duration"), {}, details_);
        // It counts up at every refresh: only a new number of digits or units lays the pane out.
        duration_->keepSizeAcrossDigits();
        grid->addWidget(duration_);
    }
    column->addLayout(grid);
    if (shape.isRecording) {
        auto* divider = new QWidget(details_);
        divider->setObjectName(QStringLiteral("divider"));
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        ViewStyle::setColor(*divider, QPalette::Window, CVDesign::hairline());
        column->addWidget(divider);
        meters_ = new AudioLevelMetersView(levels_, shape.isMicrophonePaused, details_);
        column->addWidget(meters_);
    }
    addWidget(details_);
}

void CurrentActivitySection::bindTo(DashboardViewModel& viewModel) {
    DashboardActivitySection& activity = viewModel.activity();
    const auto show = [this, &activity] {
        // A job's card keeps the job's own status; the toolbar says what a start beside it met.
        const auto& current = activity.currentActivity();
        setActivity(current, activity.isMicrophonePaused(),
                    current && current->isRuntime() ? activity.statusNote() : std::nullopt);
    };
    // The signal reports later changes only, so show() also runs once by hand. With this as the
    // context object, the connection ends with the card.
    connect(&activity, &DashboardActivitySection::changed, this, show);
    show();
}

}  // namespace corvane
