/*
 * Lays out the fixed-height line of column titles, reading its column widths and spacing from
 * RecentMeetingRow's constants, so a width changed there carries over here. The title column takes
 * the stretch; the others are fixed.
 */
#include "views/panes/RecentMeetingsHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/RecentMeetingRow.hpp"

namespace corvane {

RecentMeetingsHeader::RecentMeetingsHeader(QWidget* parent) : QWidget(parent) {
    // The labels get 32 of the 33 pixels: the bottom margin of 1 keeps the last line of pixels
    // clear of them.
    setFixedHeight(headerHeight + 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(RecentMeetingRow::columnSpacing);
    const QFont& font = CVTypography::bodyMedium();
    const QColor& color = CVDesign::primaryText();
    layout->addWidget(ViewStyle::label(text("Title"), font, color, this), 1);
    auto* dateTime = new QWidget(this);
    dateTime->setFixedWidth(RecentMeetingRow::dateColumnWidth);
    auto* dateColumn = new QVBoxLayout(dateTime);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->setSpacing(0);
    dateColumn->addWidget(ViewStyle::label(text("Date"), font, color, dateTime));
    dateColumn->addWidget(ViewStyle::label(text("Time"), font, color, dateTime));
    layout->addWidget(dateTime);
    layout->addSpacing(RecentMeetingRow::statusColumnWidth + RecentMeetingRow::statusTrailingPadding -
                       RecentMeetingRow::columnSpacing);
    QLabel* actions = ViewStyle::label(text("Actions"), font, color, this);
    actions->setFixedWidth(RecentMeetingRow::actionsColumnWidth);
    // Right-aligned because a meeting's row puts a stretch before its buttons, which pushes them
    // to the right end.
    actions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(actions);
}

}  // namespace corvane
