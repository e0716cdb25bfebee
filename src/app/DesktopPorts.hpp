#pragma once
// The desktop behind the dashboard's ports, over Qt Gui: documents open in the desktop's default
// application, the file manager is asked over D-Bus, the clipboard is Qt's and the question
// before a delete is a message box.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/MeetingActionPorts.hpp"
#include "dashboard/SettingsTransferPorts.hpp"

namespace corvane {

class QtDesktopWorkspace final : public DesktopWorkspace {
  public:
    bool openDocument(const std::filesystem::path& path) override;
    // showItemsInFileManager(); safe on any thread.
    bool showItemInFileManager(const std::filesystem::path& path) override;
};

class QtTextClipboard final : public TextClipboard {
  public:
    void setPlainText(const std::string& text) override;
};

// A modal warning over `parent` (or the application when it is gone): "Delete", the answer, and
// "Cancel", the default and also on Escape, in the order the desktop's buttons take.
class MessageBoxDeleteConfirmation final : public MeetingDeleteConfirmation {
  public:
    explicit MessageBoxDeleteConfirmation(QWidget* parent = nullptr) : parent_(parent) {}
    bool confirmDeleteMeeting(const RecentMeeting& meeting) override;

  private:
    QPointer<QWidget> parent_;
};

// The question before an import that would run commands, reach other computers or store
// secrets: a modal warning whose list scrolls inside a box that fits the screen, "Import" and
// "Cancel" (the default and Escape).
class MessageBoxImportConfirmation final : public SettingsImportConfirmation {
  public:
    explicit MessageBoxImportConfirmation(QWidget* parent = nullptr) : parent_(parent) {}
    bool confirmImport(const SettingsImportReview& review) override;

  private:
    QPointer<QWidget> parent_;
};

// The question when a save meets settings changed elsewhere: a modal warning with "Save My
// Values", "Keep Stored Values" and "Cancel" (the default and Escape).
class MessageBoxSaveConflictQuestion final : public SettingsSaveConflictQuestion {
  public:
    explicit MessageBoxSaveConflictQuestion(QWidget* parent = nullptr) : parent_(parent) {}
    Choice resolveSaveConflict(const std::string& fieldNames) override;
    // The box as it is asked, not yet shown.
    static std::unique_ptr<QMessageBox> box(const std::string& fieldNames, QWidget* parent);

  private:
    QPointer<QWidget> parent_;
};

// The desktop's own settings page for a permission ("microphone" and "screenRecording": sound;
// "notifications"), found as the first installed of the desktop entries the desktops ship for it
// (GNOME's panels, KDE's modules, the mixers) in the application folders of the XDG data folders.
struct DesktopSettingsPages {
    DesktopSettingsPages() = delete;

    // "$XDG_DATA_HOME/applications" (or ~/.local/share), then each of "$XDG_DATA_DIRS" (or
    // /usr/local/share:/usr/share) with "applications".
    static std::vector<std::filesystem::path> applicationFolders();
    // The entry's file, or none where no desktop entry for the permission is installed.
    static std::optional<std::filesystem::path> entryFor(std::string_view permissionID,
                                                         const std::vector<std::filesystem::path>& folders);
    // Starts the entry's command (its Exec line without the field codes, no shell), detached.
    static bool open(const std::filesystem::path& entry);
};

// Fills in the dashboard's desktop ports; the questions are asked over `dialogParent`, or
// over the active window when there is none.
void useDesktopPorts(DashboardDependencies& dependencies, QWidget* dialogParent = nullptr);

}  // namespace corvane
