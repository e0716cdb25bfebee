#pragma once

#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dashboard/RecentMeeting.hpp"
#include "views/panes/RecentMeetingRow.hpp"

class QVBoxLayout;

namespace corvane {

class RecentMeetingsHeader;

// The header and one row per meeting, split by hairlines. Rows are kept by meeting id across
// refreshes, so a refresh that changed one meeting touches one row and a title being typed
// survives it; when the table is shown again, its rows are made anew from the stored titles.
class RecentMeetingsTable : public QWidget {
    Q_OBJECT

  public:
    explicit RecentMeetingsTable(QWidget* parent = nullptr);

    // The meetings to show, in order; ids in `resummarizingIds` show as being summarised.
    void setMeetings(const std::vector<RecentMeeting>& meetings,
                     const std::set<std::string>& resummarizingIds);

    RecentMeetingsHeader* header() const { return header_; }
    // The rows in their order on screen.
    const std::vector<RecentMeetingRow*>& rows() const { return order_; }
    RecentMeetingRow* row(const std::string& meetingId) const;

  signals:
    void openPrimaryDocumentRequested(const corvane::RecentMeeting& meeting);
    void openTranscriptRequested(const corvane::RecentMeeting& meeting);
    void repeatSummaryRequested(const corvane::RecentMeeting& meeting);
    void copyPrimaryDocumentRequested(const corvane::RecentMeeting& meeting);
    void showInFileManagerRequested(const corvane::RecentMeeting& meeting);
    void deleteRequested(const corvane::RecentMeeting& meeting);
    void renameRequested(const corvane::RecentMeeting& meeting, const QString& title);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Entry {
        RecentMeetingRow* row;
        QWidget* divider;
    };

    Entry makeEntry(const RecentMeeting& meeting, bool isResummarizing);
    void dropAllRows();

    RecentMeetingsHeader* header_;
    QVBoxLayout* rowsLayout_;
    std::map<std::string, Entry> entries_;
    std::vector<RecentMeetingRow*> order_;
    std::vector<RecentMeeting> meetings_;
    std::set<std::string> resummarizingIds_;
    bool wasHidden_ = false;
};

}  // namespace corvane
