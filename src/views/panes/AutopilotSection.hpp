#pragma once
#include <optional>
#include <vector>

#include "dashboard/AutopilotScheduleEvent.hpp"
#include "views/components/SectionCard.hpp"

class QLabel;

namespace corvane {

class AutopilotDayScheduleView;
class DashboardViewModel;
class StatusPill;
class ToolbarTextButton;

// The Autopilot pane: the calendar autopilot's switch and state, the last calendar load's
// error, and today's schedule. The switch only asks (toggleAutopilotRequested); the pane
// changes when the new state is shown to it.
class AutopilotSection : public SectionCard {
    Q_OBJECT

  public:
    explicit AutopilotSection(QWidget* parent = nullptr);

    void setAutopilotEnabled(bool enabled);
    void setScheduleError(const std::optional<QString>& error);
    void setEvents(std::vector<AutopilotScheduleEvent> events);
    // Follows the view model's schedule and the working copy's switch from now on.
    void bindTo(DashboardViewModel& viewModel);

    bool isAutopilotEnabled() const { return enabled_; }
    ToolbarTextButton* switchButton() const { return switch_; }
    StatusPill* statePill() const { return pill_; }
    QLabel* errorLabel() const { return error_; }
    AutopilotDayScheduleView* schedule() const { return schedule_; }

  signals:
    void toggleAutopilotRequested();

  private:
    void showSwitch();

    bool enabled_ = false;
    QWidget* switchRow_;
    ToolbarTextButton* switch_ = nullptr;
    StatusPill* pill_ = nullptr;
    QLabel* error_;
    AutopilotDayScheduleView* schedule_;
};

}  // namespace corvane
