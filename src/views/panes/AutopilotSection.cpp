/*
 * Stacks a switch button with a state pill, a calendar error row and the day's schedule in one
 * card. bindTo listens to the view model and hands its values to the setters, while a press on the
 * button only emits toggleAutopilotRequested. The button and pill are discarded and rebuilt when
 * the enabled state changes, whereas the error row and the schedule are created once in the
 * constructor.
 */
#include "views/panes/AutopilotSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "dashboard/DashboardViewModel.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/AutopilotDayScheduleView.hpp"

namespace corvane {

AutopilotSection::AutopilotSection(QWidget* parent)
    : SectionCard(std::nullopt, parent),
      switchRow_(new QWidget(this)),
      error_(ViewStyle::label({}, CVTypography::captionMedium(), CVDesign::yellow(), this)),
      schedule_(new AutopilotDayScheduleView({}, this)) {
    contentLayout()->setSpacing(16);
    auto* row = new QHBoxLayout(switchRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    addWidget(switchRow_);

    // The warning's symbol before its text, in one label's colour.
    auto* errorRow = new QWidget(this);
    errorRow->setObjectName(QStringLiteral("scheduleError"));
    auto* errorLayout = new QHBoxLayout(errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto* icon = new QLabel(errorRow);
    icon->setTextFormat(Qt::PlainText);
    SymbolIcons::apply(*icon, "exclamationmark.triangle", CVDesign::yellow(),
                       CVTypography::captionMedium().pixelSize() + 2);
    errorLayout->addWidget(icon, 0, Qt::AlignTop);
    // The label has to stay a direct child of this row, because setScheduleError shows and hides
    // the row through the label's parent.
    error_->setParent(errorRow);
    error_->setWordWrap(true);
    errorLayout->addWidget(error_, 1);
    addWidget(errorRow);
    errorRow->hide();

    addWidget(schedule_);
    // Called directly because setAutopilotEnabled(false) would return early: enabled_ already
    // starts as false.
    showSwitch();
}

void AutopilotSection::setAutopilotEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    showSwitch();
}

// Empties the row and builds a new button and pill for enabled_. Pointers taken earlier from
// switchButton() or statePill() are dead afterwards. The cast relies on the constructor having
// given switchRow_ a QHBoxLayout.
void AutopilotSection::showSwitch() {
    auto* row = static_cast<QHBoxLayout*>(switchRow_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    switch_ = enabled_ ? new ToolbarTextButton(text("Disable Autopilot"), "pause.circle",
                                               ToolbarButtonRole::destructive, true, switchRow_)
                       : new ToolbarTextButton(text("Enable Autopilot"), "play.circle",
                                               ToolbarButtonRole::primary, true, switchRow_);
    switch_->setObjectName(QStringLiteral("autopilotSwitch"));
    // The role's width fits the English title in the interface font; grow to show any other whole.
    switch_->setFixedWidth(std::max(switch_->sizeHint().width(), switch_->contentWidth()));
    // Forwards the press as the pane's own signal; enabled_ stays unchanged until
    // setAutopilotEnabled is called.
    connect(switch_, &ToolbarTextButton::activated, this, &AutopilotSection::toggleAutopilotRequested);
    row->addWidget(switch_);
    pill_ = enabled_ ? new StatusPill(text("Autopilot is on"), CVDesign::green(), switchRow_)
                     : new StatusPill(text("Autopilot is off"), CVDesign::secondaryText(), switchRow_);
    pill_->setObjectName(QStringLiteral("autopilotState"));
    pill_->setAccessibleName(pill_->text());
    row->addWidget(pill_);
    row->addStretch(1);
}

// Visibility follows whether an error is present, not its text. With none, the text is cleared and
// the row gives up its space.
void AutopilotSection::setScheduleError(const std::optional<QString>& error) {
    error_->setText(error.value_or(QString()));
    error_->parentWidget()->setVisible(error.has_value());
}

void AutopilotSection::setEvents(std::vector<AutopilotScheduleEvent> events) {
    schedule_->setEvents(std::move(events));
}

// Call once per pane, since a second call would connect the handlers again. The handlers keep
// references to the view model and its schedule, and the connections end when the pane is
// destroyed.
void AutopilotSection::bindTo(DashboardViewModel& viewModel) {
    DashboardScheduleSection& schedule = viewModel.schedule();
    const auto showSchedule = [this, &schedule] {
        const auto& error = schedule.calendarScheduleError();
        setScheduleError(error ? std::optional<QString>(QString::fromStdString(*error)) : std::nullopt);
        setEvents(schedule.todayAutopilotEvents());
    };
    const auto showEnabled = [this, &viewModel] {
        setAutopilotEnabled(viewModel.settings().settingsCopy().calendarAutopilotEnabled);
    };
    connect(&schedule, &DashboardScheduleSection::changed, this, showSchedule);
    connect(&viewModel.settings(), &SettingsPageModel::changed, this, showEnabled);
    // The signals report only later changes, so the present state is shown by hand once.
    showSchedule();
    showEnabled();
}

}  // namespace corvane
