#include "views/panes/RecentMeetingsTable.hpp"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/panes/RecentMeetingRow.hpp"
#include "views/panes/RecentMeetingsHeader.hpp"

namespace corvane {
namespace {

QWidget* makeDivider(QWidget* parent) {
    auto* divider = new QWidget(parent);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    ViewStyle::setColor(*divider, QPalette::Window, CVDesign::hairline());
    return divider;
}

}  // namespace

RecentMeetingsTable::RecentMeetingsTable(QWidget* parent)
    : QWidget(parent), header_(new RecentMeetingsHeader(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(makeDivider(this));
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    column->addLayout(rowsLayout_);
}

RecentMeetingRow* RecentMeetingsTable::row(const std::string& meetingId) const {
    const auto found = entries_.find(meetingId);
    return found == entries_.end() ? nullptr : found->second.row;
}

RecentMeetingsTable::Entry RecentMeetingsTable::makeEntry(const RecentMeeting& meeting,
                                                          bool isResummarizing) {
    auto* row = new RecentMeetingRow(meeting, isResummarizing, this);
    connect(row, &RecentMeetingRow::openPrimaryDocumentRequested, this,
            &RecentMeetingsTable::openPrimaryDocumentRequested);
    connect(row, &RecentMeetingRow::openTranscriptRequested, this,
            &RecentMeetingsTable::openTranscriptRequested);
    connect(row, &RecentMeetingRow::repeatSummaryRequested, this,
            &RecentMeetingsTable::repeatSummaryRequested);
    connect(row, &RecentMeetingRow::copyPrimaryDocumentRequested, this,
            &RecentMeetingsTable::copyPrimaryDocumentRequested);
    connect(row, &RecentMeetingRow::showInFileManagerRequested, this,
            &RecentMeetingsTable::showInFileManagerRequested);
    connect(row, &RecentMeetingRow::deleteRequested, this, &RecentMeetingsTable::deleteRequested);
    connect(row, &RecentMeetingRow::renameRequested, this, &RecentMeetingsTable::renameRequested);
    return {row, makeDivider(this)};
}

void RecentMeetingsTable::setMeetings(const std::vector<RecentMeeting>& meetings,
                                      const std::set<std::string>& resummarizingIds) {
    meetings_ = meetings;
    resummarizingIds_ = resummarizingIds;
    std::map<std::string, Entry> kept;
    std::vector<RecentMeetingRow*> order;
    order.reserve(meetings.size());
    for (const RecentMeeting& meeting : meetings) {
        if (kept.count(meeting.id)) continue;  // ids are folder paths: a repeat is a stale duplicate
        const bool isResummarizing = resummarizingIds.count(meeting.id) > 0;
        Entry entry;
        if (const auto found = entries_.find(meeting.id); found != entries_.end()) {
            entry = found->second;
            entries_.erase(found);
            entry.row->setMeeting(meeting, isResummarizing);
        } else {
            entry = makeEntry(meeting, isResummarizing);
        }
        kept.emplace(meeting.id, entry);
        order.push_back(entry.row);
    }
    for (auto& [id, entry] : entries_) {
        delete entry.row;
        delete entry.divider;
    }
    entries_ = std::move(kept);
    if (order == order_ && rowsLayout_->count() == int(2 * order.size())) return;
    order_ = std::move(order);
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
    for (RecentMeetingRow* row : order_) {
        rowsLayout_->addWidget(row);
        rowsLayout_->addWidget(entries_.at(row->meeting().id).divider);
    }
}

void RecentMeetingsTable::dropAllRows() {
    for (auto& [id, entry] : entries_) {
        delete entry.row;
        delete entry.divider;
    }
    entries_.clear();
    order_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
}

void RecentMeetingsTable::hideEvent(QHideEvent* event) {
    // A minimised window is not a pane left; only leaving the pane drops the typed titles.
    if (!event->spontaneous()) wasHidden_ = true;
    QWidget::hideEvent(event);
}

void RecentMeetingsTable::showEvent(QShowEvent* event) {
    if (wasHidden_ && !event->spontaneous()) {
        wasHidden_ = false;
        dropAllRows();
        setMeetings(std::vector<RecentMeeting>(meetings_), std::set<std::string>(resummarizingIds_));
    }
    QWidget::showEvent(event);
}

}  // namespace corvane
