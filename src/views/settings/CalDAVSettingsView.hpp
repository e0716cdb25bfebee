#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "views/settings/SettingsFieldBinder.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class AdaptiveGrid;
class ChoicePicker;
class SettingsPageModel;
struct SettingsWorkingCopy;
class SettingsToggleRow;
class SwitchHeader;

// The Calendar tab: the CalDAV switch, the connection fields with their check, the watched
// calendar and the calendar autopilot. Every field edits the working copy; the only actions are
// the discovery (Check) and choosing a discovered calendar.
class CalDAVSettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit CalDAVSettingsView(SettingsPageModel& model, QWidget* parent = nullptr);

    void refresh();
    // The calendar menu's field: "Select calendar", the matching calendar's name and id, or the
    // stored id as it stands.
    QString selectedCalendarLabel() const;

    SwitchHeader* header() const { return header_; }
    QWidget* connectionSection() const { return connection_; }
    QLineEdit* urlField() const { return url_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* foundCalendarsLabel() const { return found_; }
    QPushButton* calendarMenuButton() const { return calendarMenu_; }
    QLabel* errorLine() const { return error_; }
    QLabel* setupLine() const { return setup_; }
    AdaptiveGrid* connectionGrid() const { return connectionGrid_; }
    QWidget* autopilotSection() const { return autopilot_; }
    SwitchHeader* autopilotHeader() const { return autopilotHeader_; }
    QWidget* autopilotFields() const { return autopilotFields_; }
    SettingsToggleRow* muteMicrophoneRow() const { return mute_; }
    ChoicePicker* filterPicker() const { return filter_; }
    ChoicePicker* startLeadPicker() const { return startLead_; }
    ChoicePicker* stopGracePicker() const { return stopGrace_; }
    ChoicePicker* pollPicker() const { return poll_; }
    AdaptiveGrid* autopilotGrid() const { return autopilotGrid_; }

  private:
    void edit(const std::function<void(SettingsWorkingCopy&)>& change);
    void rebuildCalendarMenu();

    SettingsPageModel& model_;
    SwitchHeader* header_;
    QWidget* connection_;
    QLineEdit* url_;
    QLineEdit* username_;
    QLineEdit* password_;
    QPushButton* check_;
    QWidget* foundSeparator_;
    QLabel* found_;
    QPushButton* calendarMenu_;
    // The menu's item for the calendar chosen now, highlighted when the menu opens.
    QPointer<QAction> currentCalendarAction_;
    QLabel* error_;
    QLabel* setup_;
    AdaptiveGrid* connectionGrid_;
    QWidget* autopilot_;
    SwitchHeader* autopilotHeader_;
    QWidget* autopilotFields_;
    SettingsToggleRow* mute_;
    ChoicePicker* filter_;
    ChoicePicker* startLead_;
    ChoicePicker* stopGrace_;
    ChoicePicker* poll_;
    AdaptiveGrid* autopilotGrid_;
    SettingsFieldBinder fields_;
};

}  // namespace corvane
