/*
 * Sizes, colours and paints a button made of a symbol and a title. The role picks the colours and,
 * for the filled roles, a fixed width; a plain button is as wide as its content, and the record
 * button has a frame of its own. refresh() brings icon, size and picture in line with the current
 * fields, so it has to follow any change to them. The static colour functions also serve the icon
 * buttons.
 */
#include "views/components/ToolbarTextButton.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {
namespace {

// Measuring, eliding and painting all use these two, so the title is cut at exactly the room that
// painting leaves for it.
constexpr int kIconSide = 16;
constexpr int kIconSpacing = 6;

}  // namespace

ToolbarTextButton::ToolbarTextButton(const QString& title, std::string systemImage, ToolbarButtonRole role,
                                     bool enabled, QWidget* parent)
    : DashboardButton(parent), systemImage_(std::move(systemImage)), role_(role) {
    setText(title);
    setAccessibleName(title);
    // Set before refresh(), since a plain button's width is measured with this font.
    setFont(CVTypography::bodySemibold());
    setEnabled(enabled);
    refresh();
}

ToolbarTextButton* ToolbarTextButton::makeRecordButton(const QString& help, const QString& label,
                                                       std::string systemImage, bool enabled,
                                                       QWidget* parent) {
    // The record button draws like a primary button in its own frame.
    auto* button =
        new ToolbarTextButton(label, std::move(systemImage), ToolbarButtonRole::primary, enabled, parent);
    // The constructor has already sized the button as a primary one, 132 wide; the second
    // refresh() below applies the record frame once the flag and padding are set.
    button->isRecord_ = true;
    button->padding_ = 10;
    button->setToolTip(help);
    // Replaces the accessible name the constructor took from the drawn label.
    button->setAccessibleName(help);
    button->refresh();
    return button;
}

void ToolbarTextButton::setButtonEnabled(bool enabled) {
    setEnabled(enabled);
}

// Hides QWidget::width() inside this class, which is why the widget's own width is read as
// QWidget::width() below.
std::optional<int> ToolbarTextButton::width(ToolbarButtonRole role) {
    switch (role) {
        case ToolbarButtonRole::primary:
            return 132;
        case ToolbarButtonRole::destructive:
            return 140;
        case ToolbarButtonRole::plain:
            break;
    }
    return std::nullopt;
}

QColor ToolbarTextButton::foreground(ToolbarButtonRole role, bool enabled) {
    if (!enabled) return CVDesign::disabledText();
    return role == ToolbarButtonRole::plain ? CVDesign::primaryText() : CVDesign::white();
}

QColor ToolbarTextButton::background(ToolbarButtonRole role, bool enabled) {
    if (!enabled) return CVDesign::black(0.035);
    switch (role) {
        case ToolbarButtonRole::primary:
            return CVDesign::accent();
        case ToolbarButtonRole::destructive:
            return CVDesign::red();
        case ToolbarButtonRole::plain:
            break;
    }
    return CVDesign::controlBackground();
}

QSize ToolbarTextButton::sizeHint() const {
    // Tested before the role, because the record button is also primary and would otherwise get
    // 132.
    if (isRecord_) return {104, buttonHeight};
    if (const auto fixed = width(role_)) return {*fixed, buttonHeight};
    return {contentWidth(), buttonHeight};
}

int ToolbarTextButton::contentWidth() const {
    return 2 * padding_ + kIconSide + kIconSpacing + TextFit::width(fontMetrics(), text());
}

QString ToolbarTextButton::displayedText() const {
    // What is left for the title: 132 - 24 - 16 - 6 = 86 on a primary button, 104 - 20 - 16 - 6 =
    // 62 on the record button.
    const int available = QWidget::width() - 2 * padding_ - kIconSide - kIconSpacing;
    return TextFit::elided(fontMetrics(), text(), Qt::ElideRight, std::max(0, available));
}

void ToolbarTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedBox::paint(painter, QRectF(rect()), 8, background(role_, isEnabled()));
    const int available = QWidget::width() - 2 * padding_ - kIconSide - kIconSpacing;
    const QString title = displayedText();
    const int drawnWidth = kIconSide + kIconSpacing + TextFit::width(fontMetrics(), title);
    // Symbol and title are centred as one group but start no further left than the padding. On a
    // 132 wide button a title of 50 makes a group of 72, so x is 30; a title of 86 makes 108, so x
    // is 12.
    const int x = std::max(padding_, (QWidget::width() - drawnWidth) / 2);
    icon().paint(&painter, QRect(x, (height() - kIconSide) / 2, kIconSide, kIconSide));
    painter.setPen(foreground(role_, isEnabled()));
    painter.drawText(QRect(x + kIconSide + kIconSpacing, 0, available, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
}

void ToolbarTextButton::refresh() {
    SymbolIcons::apply(*this, systemImage_, foreground(role_, isEnabled()), kIconSide);
    setFixedSize(sizeHint());
    update();
}

}  // namespace corvane
