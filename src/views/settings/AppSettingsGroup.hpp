#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "views/settings/SettingsFieldBinder.hpp"

class QLabel;
class QPushButton;

class QFileDialog;

namespace corvane {

class ChoicePicker;
class SettingsPageModel;
class SettingsToggleRow;

// The App tab: interface language, four switches, and loading and exporting the configuration.
class AppSettingsGroup : public QWidget {
    Q_OBJECT

  public:
    enum class FileChoice { load, exportTo };
    // Asks the user for the file to load or the file to export to; nothing when cancelled.
    using FileChooser = std::function<std::optional<QString>(FileChoice, QWidget* parent)>;

    explicit AppSettingsGroup(SettingsPageModel& model, FileChooser chooser = {}, QWidget* parent = nullptr);

    void refresh();

    // The non-native dialogs: "Load Config" (button "Load") or "Export Config" (button "Export",
    // the name "corvane-config.json"), JSON files only.
    static std::optional<QString> chooseFile(FileChoice choice, QWidget* parent);
    // Sets a dialog up as `chooseFile` shows it, for the pictures too.
    static void setUpFileDialog(QFileDialog& dialog, FileChoice choice);

    ChoicePicker* languagePicker() const { return language_; }
    SettingsToggleRow* launchAtLoginRow() const { return launchAtLogin_; }
    SettingsToggleRow* hideTaskbarEntryRow() const { return hideDockIcon_; }
    SettingsToggleRow* notificationsRow() const { return notifications_; }
    SettingsToggleRow* summaryFooterRow() const { return footer_; }
    QPushButton* loadButton() const { return load_; }
    QPushButton* exportButton() const { return export_; }

  private:
    SettingsPageModel& model_;
    FileChooser chooser_;
    ChoicePicker* language_;
    SettingsToggleRow* launchAtLogin_;
    SettingsToggleRow* hideDockIcon_;
    SettingsToggleRow* notifications_;
    SettingsToggleRow* footer_;
    QPushButton* load_;
    QPushButton* export_;
    SettingsFieldBinder fields_;
};

}  // namespace corvane
