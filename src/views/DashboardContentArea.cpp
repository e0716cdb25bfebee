/*
 * Keeps one page per dashboard pane in a stacked layout and shows one at a time. setPaneView wraps
 * a view in a column, and for some panes in a scroll area, then records both. showPane remembers
 * the wanted pane even before it has a view, so the two calls may come in either order.
 */
#include "views/DashboardContentArea.hpp"

#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

DashboardContentArea::DashboardContentArea(QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool DashboardContentArea::scrollsAsAWhole(DashboardPane pane) {
    return pane == DashboardPane::meetings || pane == DashboardPane::settings ||
           pane == DashboardPane::notifications;
}

// Three rows are the floor, and each further 39 of height above the base adds one. At height 700
// without activity, 180 / 39 gives 4 extra rows, so at most 7; with activity, 50 / 39 gives 1, so
// at most 4. Two meetings still yield 3.
int DashboardContentArea::statusRecentMeetingsLimit(double height, bool hasCurrentActivity,
                                                    int meetingCount) {
    const double base = hasCurrentActivity ? 650 : 520;
    const double extra = std::isfinite(height) ? std::max(0.0, std::trunc((height - base) / 39)) : 0;
    // A height beyond any screen must not overflow the count.
    const int extraRows = static_cast<int>(std::min(extra, 10000.0));
    return std::min(std::max(meetingCount, 3), 3 + extraRows);
}

void DashboardContentArea::setPaneView(DashboardPane pane, QWidget* view) {
    // Deleting the old page also deletes its column and the view inside, so pointers to them end
    // here.
    if (const auto old = pages_.find(pane); old != pages_.end()) {
        stack_->removeWidget(old->second.page);
        delete old->second.page;
        pages_.erase(old);
    }
    auto* column = new QWidget;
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
        // Lets the column follow the viewport's width instead of keeping its own size.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        column->setAutoFillBackground(false);
        scroll->setWidget(column);
        page = scroll;
    }
    pages_[pane] = {page, column};
    stack_->addWidget(page);
    // Brings up a view that arrives after its pane was chosen, or replaces the one on show.
    if (pane == shown_) stack_->setCurrentWidget(page);
}

void DashboardContentArea::showPane(DashboardPane pane) {
    shown_ = pane;
    if (const auto page = pages_.find(pane); page != pages_.end())
        stack_->setCurrentWidget(page->second.page);
}

// Null until the pane has a view; the pointer is valid only until that pane's next setPaneView.
QWidget* DashboardContentArea::columnFor(DashboardPane pane) const {
    const auto page = pages_.find(pane);
    return page == pages_.end() ? nullptr : page->second.column;
}

void DashboardContentArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().height() != event->oldSize().height()) emit heightChanged(event->size().height());
}

}  // namespace corvane
