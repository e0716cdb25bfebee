#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class SettingsPageModel;

// Under every settings tab: why the stored settings could not be read while they cannot, else
// the last save's message, and "Save Settings" while anything is
// unsaved, which saves the changes of all tabs together.
class SettingsSaveFooter : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsSaveFooter(SettingsPageModel& model, QWidget* parent = nullptr);

    void refresh();

    QLabel* message() const { return message_; }
    QPushButton* saveButton() const { return save_; }

  private:
    void bringMessageIntoView();

    SettingsPageModel& model_;
    QLabel* message_;
    QPushButton* save_;
};

}  // namespace corvane
