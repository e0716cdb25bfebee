#include "views/window/DashboardContentArea.hpp"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "views/components/FocusChain.hpp"
#include "views/panes/RecentMeetingsSection.hpp"

namespace corvane {
namespace {

// A pane's column. In a pane that scrolls as a whole it is never made lower than it asks to be:
// a scroll area shrinks its content down to the content's minimum before it shows a scroll bar,
// which squeezes lists and cuts the descenders of the texts.
class PaneColumn : public QWidget {
  public:
    explicit PaneColumn(bool scrolls) : scrolls_(scrolls) {}

    // A scrolling column is never pressed below its natural height. Where texts wrap, that height
    // is the one at the column's own width: the size hint's assumes a narrower one and would leave
    // empty space to scroll into.
    QSize minimumSizeHint() const override {
        const QSize least = QWidget::minimumSizeHint();
        if (!scrolls_) return least;
        const int natural = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
        return QSize(least.width(), std::max(least.height(), natural));
    }

  private:
    bool scrolls_;
};

// Keeps the room of a scroll area's vertical bar free at the right of its column while the bar is
// hidden, so the column's content keeps its width and place whether the bar shows or not. The bar
// shows and hides with the container the scroll area holds it in.
class ScrollBarRoom : public QObject {
  public:
    ScrollBarRoom(QScrollArea& scroll, QLayout& layout)
        : QObject(&scroll),
          scroll_(scroll),
          layout_(layout),
          bar_(*scroll.verticalScrollBar()->parentWidget()) {
        bar_.installEventFilter(this);
        follow();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) follow();
        return QObject::eventFilter(watched, event);
    }

  private:
    void follow() {
        const int room = bar_.isVisibleTo(&scroll_) ? 0 : bar_.sizeHint().width();
        const QMargins wanted = DashboardContentArea::margins + QMargins(0, 0, room, 0);
        if (layout_.contentsMargins() == wanted) return;
        layout_.setContentsMargins(wanted);
        // At once, within the pass that showed or hid the bar: the card never stands a frame
        // wider or narrower.
        layout_.activate();
    }

    QScrollArea& scroll_;
    QLayout& layout_;
    QWidget& bar_;
};

}  // namespace

DashboardContentArea::DashboardContentArea(QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool DashboardContentArea::scrollsAsAWhole(DashboardPane pane) {
    // The Status pane fills the height instead: it shows as many meeting rows as fit.
    return pane == DashboardPane::meetings || pane == DashboardPane::settings ||
           pane == DashboardPane::notifications;
}

int DashboardContentArea::statusRecentMeetingsLimit(double height, bool hasCurrentActivity,
                                                    int meetingCount) {
    const double base = hasCurrentActivity ? 650 : 520;
    const double extra = std::isfinite(height) ? std::max(0.0, std::trunc((height - base) / 39)) : 0;
    // A height beyond any screen must not overflow the count.
    const int extraRows = static_cast<int>(std::min(extra, 10000.0));
    return std::min(std::max(meetingCount, 3), 3 + extraRows);
}

int DashboardContentArea::statusRecentMeetingsShown(double height, bool hasCurrentActivity, int meetingCount,
                                                    const QWidget& activity, int spacing,
                                                    const RecentMeetingsSection& meetings) {
    const int room = int(std::min(height, 1e6)) - margins.top() - margins.bottom() -
                     activity.sizeHint().height() - spacing;
    return std::min(statusRecentMeetingsLimit(height, hasCurrentActivity, meetingCount),
                    meetings.rowsFitting(room));
}

void DashboardContentArea::setPaneView(DashboardPane pane, QWidget* view) {
    if (const auto old = pages_.find(pane); old != pages_.end()) {
        stack_->removeWidget(old->second.page);
        delete old->second.page;
        pages_.erase(old);
    }
    auto* column = new PaneColumn(scrollsAsAWhole(pane));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    layout->addWidget(view);
    // Only the Status pane fills the height; the others are as high as their content, at the top.
    if (pane != DashboardPane::status) layout->addStretch(1);

    QWidget* page = column;
    if (scrollsAsAWhole(pane)) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // A click on a control that does not take the focus (a tool button, a switch), or the
        // wheel, would otherwise hand the focus to the page, away from the field it was in and
        // onto nothing drawn.
        scroll->setFocusPolicy(Qt::TabFocus);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        column->setAutoFillBackground(false);
        scroll->setWidget(column);
        page = scroll;
        // The settings card keeps its place and width from tab to tab: a tab short enough to need
        // no scroll bar leaves the bar's room empty, rather than showing the bar idle.
        if (pane == DashboardPane::settings) new ScrollBarRoom(*scroll, *layout);
    }
    pages_[pane] = {page, column};
    stack_->addWidget(page);
    if (pane == shown_) stack_->setCurrentWidget(page);
}

void DashboardContentArea::makePaneIfNeeded(DashboardPane pane) {
    if (maker_ && !pages_.count(pane)) setPaneView(pane, maker_(pane));
}

void DashboardContentArea::showPane(DashboardPane pane) {
    shown_ = pane;
    makePaneIfNeeded(pane);
    const auto page = pages_.find(pane);
    if (page == pages_.end()) return;
    QWidget* left = stack_->currentWidget();
    const QWidget* focused = QApplication::focusWidget();
    // A control of the pane left (More, a link) hands the focus to the pane shown as a whole; Qt
    // would put it into the new pane's first field, where the next keys rename a meeting.
    const bool focusLeaves =
        left != nullptr && left != page->second.page && focused != nullptr && left->isAncestorOf(focused);
    if (focusLeaves) setFocus(Qt::OtherFocusReason);
    stack_->setCurrentWidget(page->second.page);
    // The pane was made out of the window, where no order can be set, and its lists may have
    // been made again since: Tab follows it as drawn.
    FocusChain::followLayout(*page->second.page);
    if (focusLeaves) page->second.page->setFocus(Qt::OtherFocusReason);
}

QWidget* DashboardContentArea::columnFor(DashboardPane pane) {
    makePaneIfNeeded(pane);
    const auto page = pages_.find(pane);
    return page == pages_.end() ? nullptr : page->second.column;
}

void DashboardContentArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().height() != event->oldSize().height()) emit heightChanged(event->size().height());
}

}  // namespace corvane
