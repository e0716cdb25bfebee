#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dashboard/RecentMeeting.hpp"
#include "views/panes/RecentMeetingRow.hpp"

class QAbstractScrollArea;

namespace corvane {

class RecentMeetingsHeader;

// The header and one row per meeting, split by hairlines. The table is as high as all its rows,
// but only the rows that can be seen (and a few around them) exist: a hundred meetings cost what
// a screenful does, and scrolling makes the rows it brings into view. Every row is placed before
// it is first drawn. Rows are kept by meeting id across refreshes, so a refresh that changed one
// meeting touches one row and a title being typed survives it (its row stays while out of view);
// when the table is shown again, its rows are made anew from the stored titles.
class RecentMeetingsTable : public QWidget {
    Q_OBJECT

  public:
    explicit RecentMeetingsTable(QWidget* parent = nullptr);

    // The meetings to show, in order; ids in `resummarizingIds` show as being summarised.
    void setMeetings(std::vector<RecentMeeting> meetings, const std::set<std::string>& resummarizingIds);
    // The first `count` meetings of a list the caller shares and never changes: a long list is
    // neither copied nor walked beyond what the rows need.
    void setMeetings(std::shared_ptr<const std::vector<RecentMeeting>> meetings, std::size_t count,
                     const std::set<std::string>& resummarizingIds);

    QSize sizeHint() const override;

    RecentMeetingsHeader* header() const { return header_; }
    // The rows that exist, in their order on screen.
    const std::vector<RecentMeetingRow*>& rows() const { return order_; }
    RecentMeetingRow* row(const std::string& meetingId) const;
    // How far the rows begin below the table's top, and the height of a row with its hairline.
    static int rowsTop();
    static constexpr int rowPitch = RecentMeetingRow::rowHeight + 1;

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
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Entry {
        RecentMeetingRow* row;
        QWidget* divider;
    };

    Entry makeEntry(const RecentMeeting& meeting, bool isResummarizing);
    void dropAllRows();
    // Makes, reuses, places and drops rows so that those in view exist.
    void placeRows();
    // The part of the table inside every ancestor, in the table's own coordinates.
    QRect visibleRect() const;
    void followScrollAreas();
    bool holdsEdit(const RecentMeetingRow& row) const;
    // Tab visits the rows' controls in the rows' order on screen.
    void orderFocusChain();

    RecentMeetingsHeader* header_;
    QWidget* headerDivider_;
    std::map<std::string, Entry> entries_;
    std::vector<QPointer<QAbstractScrollArea>> followed_;
    std::vector<RecentMeetingRow*> order_;
    QPointer<QWidget> chainWindow_;  // the window whose Tab order the rows were put in
    int count() const { return int(shown_.size()); }
    const RecentMeeting& meetingAt(int row) const { return (*list_)[std::size_t(shown_[std::size_t(row)])]; }

    std::shared_ptr<const std::vector<RecentMeeting>> list_;
    std::vector<int> shown_;                           // the list's places of the rows, repeats left out
    std::unordered_map<std::string_view, int> index_;  // the row of each meeting id
    std::set<std::string> resummarizingIds_;
    bool wasHidden_ = false;
};

}  // namespace corvane
