#pragma once
#include "views/components/SectionCard.hpp"

class QCheckBox;
class QPushButton;

namespace corvane {

class DashboardNavigation;
class LogBox;

// The Logs pane: the tail of the application log and its warnings and errors in two boxes of
// fixed height, a switch that stops both from following new lines (the navigation keeps it, so
// it survives switching panes), and "Clear Logs", which acts at once.
class LogsPane : public SectionCard {
    Q_OBJECT

  public:
    static constexpr int activityHeight = 180;
    static constexpr int errorsHeight = 160;

    explicit LogsPane(DashboardNavigation& navigation, QWidget* parent = nullptr);

    // The texts as the refresh cycle read them; an empty text shows the box's empty message.
    void setLogs(const QString& activityLog, const QString& errorLog);

    LogBox* activityBox() const { return activity_; }
    LogBox* errorsBox() const { return errors_; }
    QCheckBox* autoScrollSwitch() const { return autoScrollOff_; }
    QPushButton* clearButton() const { return clear_; }

  signals:
    void clearLogsRequested();

  private:
    QWidget* logPanel(const QString& title, LogBox* box);
    void applyAutoScroll(bool disabled);

    QCheckBox* autoScrollOff_;
    QPushButton* clear_;
    LogBox* activity_;
    LogBox* errors_;
};

}  // namespace corvane
