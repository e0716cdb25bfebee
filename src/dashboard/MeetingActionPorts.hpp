#pragma once
// What the dashboard asks of the desktop, each behind one small interface so that the view
// model runs and is tested without a display. The Qt Gui adapters (QDesktopServices,
// QClipboard, a QMessageBox) live in the application layer; the file manager's D-Bus call is
// showItemsInFileManager() below. Everything is called on the GUI thread except
// showItemInFileManager(), which waits on the session bus and is called on a worker.
#include <filesystem>
#include <string>

namespace corvane {

struct RecentMeeting;

class DesktopWorkspace {
  public:
    virtual ~DesktopWorkspace() = default;
    // Opens a file or folder with the desktop's default application; false when none did.
    virtual bool openDocument(const std::filesystem::path& path) = 0;
    // Shows the item selected in the file manager; false when no file manager answered.
    virtual bool showItemInFileManager(const std::filesystem::path& path) = 0;
};

class TextClipboard {
  public:
    virtual ~TextClipboard() = default;
    // Replaces the clipboard's contents with the text, as plain text.
    virtual void setPlainText(const std::string& text) = 0;
};

// The modal question before a meeting is deleted: a warning with deleteMessage() and
// deleteInformativeText(), the buttons "Delete" (first, the default) and "Cancel".
class MeetingDeleteConfirmation {
  public:
    virtual ~MeetingDeleteConfirmation() = default;
    // True exactly when the user chose "Delete".
    virtual bool confirmDeleteMeeting(const RecentMeeting& meeting) = 0;

    static std::string deleteMessage();
    static std::string deleteInformativeText();
    static std::string deleteButtonTitle();
    static std::string cancelButtonTitle();
};

// org.freedesktop.FileManager1.ShowItems on the session bus, with the item's file URI; false
// when there is no bus, no file manager on it, or the call fails.
bool showItemsInFileManager(const std::filesystem::path& path);

}  // namespace corvane
