/*
 * Shows one message beside an icon, both coloured by whether it reports an error, and breaks the
 * text into lines itself. A new message, a new width and a new line limit all end in breakLines,
 * which writes the label's text and the tooltip. The label therefore holds derived text, while
 * message_text_ keeps the original to break again.
 */
#include "views/panes/StatusBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <algorithm>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/design/ViewStyle.hpp"

namespace corvane {

StatusBanner::StatusBanner(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      message_(ViewStyle::label({}, CVTypography::caption(), CVDesign::green(), this)) {
    icon_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the label's own width keeps a long message from widening the banner; the text is
    // fitted to the width given.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(message_, 1);
    setMessage({}, false);
}

void StatusBanner::setMessage(const QString& message, bool isError) {
    isError_ = isError;
    const QColor& color = isError ? CVDesign::red() : CVDesign::green();
    SymbolIcons::apply(*icon_, isError ? "exclamationmark.triangle.fill" : "arrow.clockwise", color,
                       CVTypography::caption().pixelSize() + 2);
    ViewStyle::setColor(*message_, QPalette::WindowText, color);
    message_text_ = message;
    breakLines();
    setAccessibleName(message);
}

void StatusBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    breakLines();
}

void StatusBanner::setMaximumLines(int lines) {
    maximumLines_ = std::max(lines, 1);
    breakLines();
}

void StatusBanner::breakLines() {
    // A width of 300 with a 14 pixel icon and spacing 8 leaves 278. Before layout the difference
    // may be negative, hence the floor of 1.
    const int room = std::max(1, width() - icon_->sizeHint().width() - layout()->spacing());
    const QString lines = TextFit::wrapped(message_->font(), message_text_, room, maximumLines_);
    // Filling the last line is not enough: text of exactly eight lines wraps the same when nine
    // are allowed, so it counts as whole.
    const bool cut = lines.count(QLatin1Char('\n')) + 1 >= maximumLines_ &&
                     TextFit::wrapped(message_->font(), message_text_, room, maximumLines_ + 1) != lines;
    // Outside text: shown as plain text, never read as markup.
    setToolTip(cut ? QStringLiteral("<p>%1</p>").arg(message_text_.toHtmlEscaped()) : QString());
    // Unchanged lines stop here, so a resize does not ask for another layout without need.
    if (lines == message_->text()) return;
    message_->setText(lines);
    message_->updateGeometry();
}

}  // namespace corvane
