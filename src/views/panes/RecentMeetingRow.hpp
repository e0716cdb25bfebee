#pragma once

#include <QDateTime>
#include <QWidget>
#include <string_view>

#include "dashboard/RecentMeeting.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace corvane {

class CompactActionButton;

// One meeting of the table: an always-editable title, the date and time, a status symbol and the
// actions on the folder. The row acts on nothing itself: each action is a signal with the row's
// meeting. A busy meeting (its job still at work, or its summary being made again) offers no
// rename, delete or re-run, and its document menu says why.
class RecentMeetingRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int rowHeight = 38;
    static constexpr int columnSpacing = 6;
    static constexpr int dateColumnWidth = 86;
    static constexpr int statusColumnWidth = 28;
    static constexpr int statusTrailingPadding = 10;
    // The menu and three buttons side by side; wider than the menu and buttons of the first
    // design, whose mini controls are smaller than these.
    static constexpr int actionsColumnWidth = 232;
    static constexpr int documentMenuWidth = 136;

    RecentMeetingRow(const RecentMeeting& meeting, bool isResummarizing, QWidget* parent = nullptr);

    // A refreshed meeting: the typed title stays while it is still a savable edit; a different
    // meeting takes its own title. Only what changed is touched.
    void setMeeting(const RecentMeeting& meeting, bool isResummarizing);
    const RecentMeeting& meeting() const { return meeting_; }
    bool isResummarizing() const { return isResummarizing_; }
    // The pipeline may still need the folder, or a summary is being made again.
    bool isBusy() const;

    // Whether Return would commit `draft` as the meeting's title.
    static bool canSaveTitle(const QString& draft, const RecentMeeting& meeting);
    static std::string_view displayStatus(const RecentMeeting& meeting, bool isResummarizing);
    static std::string_view statusIcon(std::string_view displayStatus);
    static QColor statusColor(std::string_view displayStatus);
    static QString dateText(const QDateTime& at);
    static QString timeText(const QDateTime& at);

    QLineEdit* titleField() const { return title_; }
    QWidget* editButton() const { return edit_; }
    QWidget* timestampCell() const { return timestamp_; }
    // The date and time lines, or the folder name's two lines without a timestamp.
    QStringList timestampLines() const;
    QLabel* statusView() const { return status_; }
    QToolButton* documentMenuButton() const { return documentButton_; }
    QMenu* documentMenu() const { return menu_; }
    QAction* openPrimaryAction() const { return openPrimary_; }
    QAction* openTranscriptAction() const { return openTranscript_; }
    QAction* repeatSummaryAction() const { return repeatSummary_; }
    // Disabled, never triggered; visible only while it has a reason to give.
    QAction* reasonAction() const { return reason_; }
    CompactActionButton* copyButton() const { return copy_; }
    CompactActionButton* showInFileManagerButton() const { return show_; }
    CompactActionButton* deleteButton() const { return delete_; }

  signals:
    void openPrimaryDocumentRequested(const corvane::RecentMeeting& meeting);
    void openTranscriptRequested(const corvane::RecentMeeting& meeting);
    void repeatSummaryRequested(const corvane::RecentMeeting& meeting);
    void copyPrimaryDocumentRequested(const corvane::RecentMeeting& meeting);
    void showInFileManagerRequested(const corvane::RecentMeeting& meeting);
    void deleteRequested(const corvane::RecentMeeting& meeting);
    void renameRequested(const corvane::RecentMeeting& meeting, const QString& title);

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    void renameTitle();
    void showTimestamp();
    void showState();

    RecentMeeting meeting_;
    bool isResummarizing_;
    // A title entered while the meeting was busy, saved as soon as it is free.
    bool renameWaits_ = false;
    QLineEdit* title_;
    QWidget* edit_;
    QWidget* timestamp_;
    QLabel* status_;
    QToolButton* documentButton_;
    QMenu* menu_;
    QAction* openPrimary_;
    QAction* openTranscript_;
    QAction* repeatSummary_;
    QAction* reason_;
    CompactActionButton* copy_;
    CompactActionButton* show_;
    CompactActionButton* delete_;
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::RecentMeeting)
