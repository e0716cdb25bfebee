#pragma once
// The desktop behind the dashboard's ports, over Qt Gui: documents open in the desktop's default
// application, the file manager is asked over D-Bus, the clipboard is Qt's and the question
// before a delete is a message box.
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <string>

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

// A modal warning over `parent` (or the application when it is gone): "Delete", the answer and
// the default, and "Cancel", also on Escape, in the order the desktop's buttons take.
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

  private:
    QPointer<QWidget> parent_;
};

// Fills in the dashboard's desktop ports; the questions are asked over `dialogParent`, or
// over the active window when there is none.
void useDesktopPorts(DashboardDependencies& dependencies, QWidget* dialogParent = nullptr);

}  // namespace corvane
