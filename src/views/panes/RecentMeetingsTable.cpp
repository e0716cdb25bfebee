#include "views/panes/RecentMeetingsTable.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>
#include <optional>

#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/RecentMeetingRow.hpp"
#include "views/panes/RecentMeetingsHeader.hpp"

namespace corvane {
namespace {

// Rows made beyond each edge of the view, so that a small scroll shows rows already drawn.
constexpr int kOverscanRows = 4;
// What exists before the table knows how much of it can be seen.
constexpr int kFirstScreenRows = 24;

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
    : QWidget(parent), header_(new RecentMeetingsHeader(this)), headerDivider_(makeDivider(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(header_->minimumSizeHint().width());
    setFixedHeight(rowsTop());
}

QSize RecentMeetingsTable::sizeHint() const {
    return {header_->sizeHint().width(), rowsTop() + count() * rowPitch};
}

int RecentMeetingsTable::rowsTop() {
    return RecentMeetingsHeader::headerHeight + 1 + 1;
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

void RecentMeetingsTable::setMeetings(std::vector<RecentMeeting> meetings,
                                      const std::set<std::string>& resummarizingIds) {
    const std::size_t count = meetings.size();
    setMeetings(std::make_shared<const std::vector<RecentMeeting>>(std::move(meetings)), count,
                resummarizingIds);
}

void RecentMeetingsTable::setMeetings(std::shared_ptr<const std::vector<RecentMeeting>> meetings,
                                      std::size_t count, const std::set<std::string>& resummarizingIds) {
    list_ = meetings ? std::move(meetings) : std::make_shared<const std::vector<RecentMeeting>>();
    count = std::min(count, list_->size());
    shown_.clear();
    shown_.reserve(count);
    index_.clear();
    index_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        // Ids are folder paths: a repeat is a stale duplicate.
        if (index_.emplace((*list_)[i].id, int(shown_.size())).second) shown_.push_back(int(i));
    resummarizingIds_ = resummarizingIds;
    setFixedHeight(rowsTop() + this->count() * rowPitch);
    placeRows();
}

bool RecentMeetingsTable::holdsEdit(const RecentMeetingRow& row) const {
    return row.titleField()->hasFocus() || row.titleField()->text() != fromUtf8(row.meeting().title);
}

QRect RecentMeetingsTable::visibleRect() const {
    QRect visible = rect();
    QPoint offset;
    const QWidget* widget = this;
    while (!widget->isWindow() && widget->parentWidget()) {
        offset += widget->pos();
        widget = widget->parentWidget();
        visible &= QRect(-offset, widget->size());
    }
    return visible;
}

void RecentMeetingsTable::placeRows() {
    const int count = this->count();
    int first = 0;
    int last = std::min(count, kFirstScreenRows);
    if (const QRect visible = visibleRect(); testAttribute(Qt::WA_WState_Visible) || !visible.isEmpty()) {
        first = std::clamp((visible.top() - rowsTop()) / rowPitch - kOverscanRows, 0, count);
        last = std::clamp((visible.bottom() - rowsTop()) / rowPitch + 1 + kOverscanRows, first, count);
        if (visible.isEmpty()) last = first;
    }

    const auto& index = index_;
    std::map<std::string, Entry> kept;
    std::vector<Entry> spare;
    // A row whose folder the final rename moved goes on with its job's meeting, a title typed in
    // it and not yet saved included.
    std::map<std::string, std::string> idByJob;
    for (const int i : shown_)
        if (const auto& job = (*list_)[std::size_t(i)].jobId)
            idByJob.emplace(*job, (*list_)[std::size_t(i)].id);
    for (auto& [key, entry] : entries_) {
        std::string id = key;
        if (const auto& job = entry.row->meeting().jobId; !index.count(id) && job) {
            const auto moved = idByJob.find(*job);
            if (moved != idByJob.end() && !entries_.count(moved->second)) id = moved->second;
        }
        const auto found = index.find(id);
        const bool wanted = found != index.end() &&
                            ((found->second >= first && found->second < last) || holdsEdit(*entry.row));
        if (!wanted || !kept.emplace(id, entry).second) spare.push_back(entry);
    }
    const auto resummarizing = [this](const RecentMeeting& meeting) {
        return resummarizingIds_.count(meeting.id) > 0;
    };
    for (auto& [id, entry] : kept) {
        const RecentMeeting& meeting = meetingAt(index.at(id));
        entry.row->setMeeting(meeting, resummarizing(meeting));
    }
    // The row typed in goes on only with the meeting its title became (a rename moves the folder,
    // and with it the id); no other meeting takes it, or the next keys would rename that one.
    const QWidget* focused = QApplication::focusWidget();
    const auto typedIn = [focused](const Entry& entry) {
        return focused != nullptr && entry.row->isAncestorOf(focused);
    };
    const auto takeSpare = [&](const RecentMeeting& meeting) -> std::optional<Entry> {
        std::optional<std::size_t> pick;
        for (std::size_t k = 0; k < spare.size() && !pick; ++k)
            if (typedIn(spare[k]) && spare[k].row->titleField()->text().trimmed() == fromUtf8(meeting.title))
                pick = k;
        for (std::size_t k = spare.size(); k-- > 0 && !pick;)
            if (!typedIn(spare[k])) pick = k;
        if (!pick) return std::nullopt;
        const Entry entry = spare[*pick];
        spare.erase(spare.begin() + std::ptrdiff_t(*pick));
        return entry;
    };
    for (int i = first; i < last; ++i) {
        const RecentMeeting& meeting = meetingAt(i);
        if (kept.count(meeting.id)) continue;
        Entry entry;
        if (const auto reused = takeSpare(meeting)) {
            // A row out of view shows the meeting coming into view: cheaper than a new one.
            entry = *reused;
            entry.row->setMeeting(meeting, resummarizing(meeting));
        } else {
            entry = makeEntry(meeting, resummarizing(meeting));
        }
        kept.emplace(meeting.id, entry);
    }
    for (const Entry& entry : spare) {
        // The focus stays in the list rather than going nowhere with the row.
        if (typedIn(entry)) setFocus(Qt::OtherFocusReason);
        delete entry.row;
        delete entry.divider;
    }
    entries_ = std::move(kept);

    std::vector<std::pair<int, RecentMeetingRow*>> placed;
    for (auto& [id, entry] : entries_) {
        const int i = index.at(id);
        const int y = rowsTop() + i * rowPitch;
        entry.row->setGeometry(0, y, width(), RecentMeetingRow::rowHeight);
        entry.divider->setGeometry(0, y + RecentMeetingRow::rowHeight, width(), 1);
        entry.row->show();
        entry.divider->show();
        placed.emplace_back(i, entry.row);
    }
    std::sort(placed.begin(), placed.end());
    std::vector<RecentMeetingRow*> order;
    order.reserve(placed.size());
    for (const auto& [i, row] : placed) order.push_back(row);
    if (order != order_ || chainWindow_ != window()) {
        order_ = std::move(order);
        chainWindow_ = window();
        orderFocusChain();
    }
}

void RecentMeetingsTable::orderFocusChain() {
    // Qt's Tab order is the order in which widgets were made: a row made for a meeting that
    // arrived on top would be visited last, and the rows made after the controls under the table
    // would come after them.
    std::vector<QWidget*> controls;
    for (RecentMeetingRow* row : order_)
        for (QWidget* control : row->findChildren<QWidget*>())
            if ((control->focusPolicy() & Qt::TabFocus) && !control->isWindow()) controls.push_back(control);
    if (controls.empty()) return;
    // The first control before the table's column and the first after the table within it, the
    // rows (which may stand anywhere in the chain) left out and the window closing the chain.
    QWidget* column = parentWidget() != nullptr ? parentWidget() : this;
    const auto nearest = [this](QWidget* (QWidget::*step)() const, const QWidget* skipped) -> QWidget* {
        QWidget* at = (this->*step)();
        while (at != nullptr && at != window() &&
               (skipped->isAncestorOf(at) || !(at->focusPolicy() & Qt::TabFocus)))
            at = (at->*step)();
        return at == window() ? nullptr : at;
    };
    // The control before goes on to the first row, and the rows go on, in their order on screen,
    // to the control under them ("More").
    if (QWidget* before = nearest(&QWidget::previousInFocusChain, column))
        QWidget::setTabOrder(before, controls.front());
    for (std::size_t k = 1; k < controls.size(); ++k) QWidget::setTabOrder(controls[k - 1], controls[k]);
    QWidget* after = nearest(&QWidget::nextInFocusChain, this);
    if (after != nullptr && column->isAncestorOf(after)) QWidget::setTabOrder(controls.back(), after);
}

void RecentMeetingsTable::dropAllRows() {
    for (auto& [id, entry] : entries_) {
        delete entry.row;
        delete entry.divider;
    }
    entries_.clear();
    order_.clear();
}

void RecentMeetingsTable::followScrollAreas() {
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // An ancestor that grows (the card, once its layout catches up with a taller table) shows
        // rows the table's own geometry never told it of.
        // (Installing the same filter again only moves it.)
        ancestor->installEventFilter(this);
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        if (!area || std::find(followed_.begin(), followed_.end(), area) != followed_.end()) continue;
        followed_.emplace_back(area);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &RecentMeetingsTable::placeRows);
        area->viewport()->installEventFilter(this);
    }
}

bool RecentMeetingsTable::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) placeRows();
    return QWidget::eventFilter(watched, event);
}

void RecentMeetingsTable::resizeEvent(QResizeEvent* event) {
    header_->setGeometry(0, 0, width(), header_->height());
    headerDivider_->setGeometry(0, header_->height(), width(), 1);
    placeRows();
    QWidget::resizeEvent(event);
}

void RecentMeetingsTable::moveEvent(QMoveEvent* event) {
    placeRows();
    QWidget::moveEvent(event);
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
    }
    followScrollAreas();
    placeRows();
    QWidget::showEvent(event);
}

}  // namespace corvane
