#include "views/components/WrappingRow.hpp"

#include <QGridLayout>
#include <QResizeEvent>
#include <algorithm>

namespace corvane {

WrappingRow::WrappingRow(int spacing, int lineSpacing, QWidget* parent)
    : QWidget(parent),
      grid_(new QGridLayout(this)),
      spacing_(spacing),
      trailing_(0, 0, QSizePolicy::Expanding) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing);
    grid_->setVerticalSpacing(lineSpacing);
}

WrappingRow::~WrappingRow() {
    // The grid deletes the items it holds; this one is a member.
    grid_->removeItem(&trailing_);
}

void WrappingRow::addCell(QWidget* cell, int stretch, Qt::Alignment alignment) {
    cells_.push_back({cell, stretch, alignment});
    cell->setParent(this);
    place(oneLine_);
}

int WrappingRow::leastWidth(const QWidget& widget) {
    if (const auto* row = qobject_cast<const WrappingRow*>(&widget)) return row->oneLineWidth();
    if (widget.sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) return widget.sizeHint().width();
    return std::max(widget.minimumWidth(), widget.minimumSizeHint().width());
}

int WrappingRow::oneLineWidth() const {
    int width = 0;
    for (const Cell& cell : cells_) {
        if (cell.widget->isHidden()) continue;
        width += (width > 0 ? spacing_ : 0) + leastWidth(*cell.widget);
    }
    return width;
}

QSize WrappingRow::minimumSizeHint() const {
    int width = 0;
    for (const Cell& cell : cells_) {
        if (cell.widget->isHidden()) continue;
        const auto* row = qobject_cast<const WrappingRow*>(cell.widget);
        width = std::max(width, row ? row->minimumSizeHint().width() : leastWidth(*cell.widget));
    }
    return {width, QWidget::minimumSizeHint().height()};
}

void WrappingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool fits = event->size().width() >= oneLineWidth();
    if (fits != oneLine_) place(fits);
}

void WrappingRow::place(bool oneLine) {
    for (const Cell& cell : cells_) grid_->removeWidget(cell.widget);
    grid_->removeItem(&trailing_);
    for (int c = 0; c < int(cells_.size()) + 1; ++c) grid_->setColumnStretch(c, 0);
    oneLine_ = oneLine;
    bool stretches = false;
    for (int i = 0; i < int(cells_.size()); ++i) {
        const Cell& cell = cells_[std::size_t(i)];
        stretches = stretches || cell.stretch > 0;
        if (oneLine) {
            grid_->addWidget(cell.widget, 0, i, cell.alignment);
            grid_->setColumnStretch(i, cell.stretch);
        } else {
            // A cell that stretches takes the row's width, and so does a row inside, which may then
            // hold its own cells on one line; the others keep their width, at the leading edge.
            const bool wide = cell.stretch > 0 || qobject_cast<WrappingRow*>(cell.widget);
            grid_->addWidget(cell.widget, i, 0, wide ? cell.alignment : cell.alignment | Qt::AlignLeft);
        }
    }
    // With no cell to take the spare width, it stays after the last.
    if (oneLine && !stretches) {
        grid_->addItem(&trailing_, 0, int(cells_.size()));
        grid_->setColumnStretch(int(cells_.size()), 1);
    }
    if (!oneLine) grid_->setColumnStretch(0, 1);
    updateGeometry();
}

}  // namespace corvane
