#pragma once
// What the meeting actions ask of the desktop, each behind one small interface so that the
// actions run and are tested without a display. The Qt Gui adapters (QDesktopServices,
// QClipboard, a QMessageBox) come with the views; the file manager's D-Bus call is
// showItemsInFileManager() below.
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
