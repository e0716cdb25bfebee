/*
 * Wraps a plain text view in a rounded box that supplies the fill and outline, and decides after
 * each change of text where the reader ends up. setText(), setAutoScrollEnabled() and showEvent()
 * share the auto-scroll flag, and all reach the end through scrollToEnd().
 */
#include "views/components/LogBox.hpp"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

LogBox::LogBox(int minHeight, int maxHeight, QWidget* parent)
    : RoundedBox(parent), view_(new QPlainTextEdit(this)) {
    setFill(CVDesign::cardBackground());
    setOutline(CVDesign::black(0.16), 1);
    setRadius(8);
    setMinimumHeight(minHeight);
    // A maximum below the minimum gives way to it: 220 and 100 make a box fixed at 220.
    setMaximumHeight(std::max(minHeight, maxHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    // The outline stays visible around the text view.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(view_);

    view_->setReadOnly(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setFont(CVTypography::logMono());
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Set after setReadOnly(), which chooses interaction flags of its own and would drop selection
    // by keyboard.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setAccessibleName(corvane::text("Logs"));
    // Text 10 from the sides and 8 from the top and bottom: the document's margin and 2 more.
    view_->document()->setDocumentMargin(8);
    view_->setContentsMargins(2, 0, 0, 0);
    // With the viewport and the palette's backgrounds clear, the box's own fill shows through
    // behind the text.
    view_->viewport()->setAutoFillBackground(false);
    ViewStyle::setColor(*view_, QPalette::Base, Qt::transparent);
    ViewStyle::setColor(*view_, QPalette::Window, Qt::transparent);
    ViewStyle::setColor(*view_, QPalette::Text, CVDesign::primaryText());
}

void LogBox::setText(const QString& text) {
    if (text == view_->toPlainText()) return;
    QScrollBar* bar = view_->verticalScrollBar();
    // Read before setPlainText(), which replaces the document and loses the position.
    const int position = bar->value();
    view_->setPlainText(text);
    if (autoScroll_) {
        scrollToEnd();
    } else {
        // A shorter text may end above the old position: 50 with a new maximum of 30 becomes 30.
        bar->setValue(std::min(position, bar->maximum()));
    }
}

QString LogBox::text() const {
    return view_->toPlainText();
}

void LogBox::setAutoScrollEnabled(bool enabled) {
    if (enabled == autoScroll_) return;
    autoScroll_ = enabled;
    if (enabled) scrollToEnd();
}

void LogBox::showEvent(QShowEvent* event) {
    RoundedBox::showEvent(event);
    if (autoScroll_) scrollToEnd();
}

void LogBox::scrollToEnd() {
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace corvane
