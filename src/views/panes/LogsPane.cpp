/*
 * Lays out the log controls above two titled text boxes and keeps the auto-scroll switch in step
 * with the navigation object, which holds the setting. A toggle goes to the navigation, and its
 * change signal comes back to set the switch and both boxes. Log texts arrive through setLogs, and
 * a click on the clear button is passed on as a signal.
 */
#include "views/panes/LogsPane.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dashboard/DashboardNavigation.hpp"
#include "views/components/LogBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

LogsPane::LogsPane(DashboardNavigation& navigation, QWidget* parent)
    : SectionCard(std::nullopt, parent),
      autoScrollOff_(new QCheckBox(text("Disable auto-scroll"), this)),
      clear_(new QPushButton(text("Clear Logs"), this)),
      activity_(new LogBox(activityHeight, activityHeight, this)),
      errors_(new LogBox(errorsHeight, errorsHeight, this)) {
    auto* controls = new QHBoxLayout;
    controls->addStretch(1);
    autoScrollOff_->setFont(CVTypography::caption());
    autoScrollOff_->setAccessibleName(autoScrollOff_->text());
    ViewStyle::setColor(*autoScrollOff_, QPalette::WindowText, CVDesign::primaryText());
    controls->addWidget(autoScrollOff_);
    clear_->setFont(CVTypography::captionMedium());
    clear_->setAccessibleName(clear_->text());
    // Clearing is the one destructive control here: it is drawn in the tokens' red.
    ViewStyle::setColor(*clear_, QPalette::ButtonText, CVDesign::red());
    controls->addWidget(clear_);
    contentLayout()->addLayout(controls);
    addWidget(logPanel(text("Activity log"), activity_));
    addWidget(logPanel(text("Errors"), errors_));

    // The stored setting is applied before the signals are connected, so opening the pane does not
    // write it back. The boxes need their own call, as no handler is listening yet.
    autoScrollOff_->setChecked(navigation.logAutoScrollDisabled());
    applyAutoScroll(navigation.logAutoScrollDisabled());
    connect(autoScrollOff_, &QCheckBox::toggled, &navigation, &DashboardNavigation::setLogAutoScrollDisabled);
    connect(&navigation, &DashboardNavigation::logAutoScrollDisabledChanged, this, [this](bool disabled) {
        // The switch emits toggled only when its state really changes, so setting the value it
        // already has ends the round trip instead of starting another.
        autoScrollOff_->setChecked(disabled);
        applyAutoScroll(disabled);
    });
    // Nothing is emptied here: the boxes keep their texts until the next setLogs.
    connect(clear_, &QPushButton::clicked, this, &LogsPane::clearLogsRequested);
    setLogs({}, {});
}

QWidget* LogsPane::logPanel(const QString& title, LogBox* box) {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(ViewStyle::label(title, CVTypography::bodySemibold(), CVDesign::primaryText(), panel));
    // The box was made as a child of the pane; adding it to this layout moves it under the panel.
    column->addWidget(box);
    return panel;
}

void LogsPane::setLogs(const QString& activityLog, const QString& errorLog) {
    activity_->setText(activityLog.isEmpty() ? text("No logs yet.") : activityLog);
    errors_->setText(errorLog.isEmpty() ? text("No warnings or errors.") : errorLog);
}

void LogsPane::applyAutoScroll(bool disabled) {
    activity_->setAutoScrollEnabled(!disabled);
    errors_->setAutoScrollEnabled(!disabled);
}

}  // namespace corvane
