/*
 * Lays cells out in as many columns as the width allows; addCell() and resizeEvent() both go
 * through place(), which takes the cells out and puts them back in order.
 */
#include "views/settings/AdaptiveGrid.hpp"

#include <QGridLayout>
#include <QResizeEvent>
#include <algorithm>

namespace corvane {

AdaptiveGrid::AdaptiveGrid(int rowSpacing, QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(columnSpacing);
    grid_->setVerticalSpacing(rowSpacing);
    // Makes columns_ 1 before any cell arrives, so place() never divides by zero.
    place(1);
}

void AdaptiveGrid::addCell(QWidget* cell) {
    cells_.push_back(cell);
    cell->setParent(this);
    place(columns_);
}

int AdaptiveGrid::columnCount(int width) {
    // With one gap added to the width, each column costs 190: 560 gives 570 / 190 = 3.
    return std::max(1, (width + columnSpacing) / (minimumColumnWidth + columnSpacing));
}

void AdaptiveGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wanted = columnCount(event->size().width());
    if (wanted != columns_) place(wanted);
}

void AdaptiveGrid::place(int columns) {
    for (auto* cell : cells_) grid_->removeWidget(cell);
    // Stretch outlives the cells: going from 3 columns to 2, the empty third would otherwise keep
    // its share.
    for (int c = 0; c < std::max(columns_, columns) + 1; ++c) grid_->setColumnStretch(c, 0);
    columns_ = columns;
    for (int i = 0; i < int(cells_.size()); ++i) {
        grid_->addWidget(cells_[std::size_t(i)], i / columns, i % columns, Qt::AlignTop);
    }
    for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
}

}  // namespace corvane
