#include "views/components/HelpTooltipIcon.hpp"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

// The popover's panel: a white rounded card with a hairline border.
class PopoverFrame : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        RoundedBox::paint(painter, QRectF(rect()), 8, CVDesign::white(), CVDesign::black(0.16), 1);
    }

    // As a window of its own, the corners outside the rounded shape are cut away: without a
    // compositor a translucent window's clear corners show black.
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        if (!isWindow()) return;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
};

}  // namespace

HelpTooltipIcon::HelpTooltipIcon(const QString& text, QWidget* parent)
    : QAbstractButton(parent), text_(text) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(text);
    setAccessibleName(corvane::text("Show help"));
    setAccessibleDescription(text);
    connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!isPresented_); });
    SymbolIcons::apply(*this, "questionmark.circle", CVDesign::secondaryText(), iconSide);
}

HelpTooltipIcon::~HelpTooltipIcon() {
    delete popover_;
}

void HelpTooltipIcon::serve(QWidget* field) {
    if (!field || field_) return;
    field_ = field;
    if (field->accessibleDescription().isEmpty()) field->setAccessibleDescription(text_);
    field->installEventFilter(this);
    for (QWidget* control : field->findChildren<QWidget*>())
        if (control->focusPolicy() != Qt::NoFocus) control->installEventFilter(this);
}

QFrame* HelpTooltipIcon::popover() const {
    return popover_ && popover_->isVisible() ? static_cast<QFrame*>(popover_.data()) : nullptr;
}

void HelpTooltipIcon::setPresented(bool presented) {
    if (presented == isPresented_) return;
    isPresented_ = presented;
    SymbolIcons::apply(*this, "questionmark.circle",
                       presented ? CVDesign::accent() : CVDesign::secondaryText(), iconSide);
    if (presented) {
        showPopover();
    } else if (popover_) {
        popover_->hide();
    }
    update();
    emit presentedChanged(presented);
}

void HelpTooltipIcon::showPopover() {
    if (!popover_) {
        popover_ =
            makePopover(text_, nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        popover_->setAttribute(Qt::WA_TranslucentBackground);
        // A click on the icon while the popover is open only closes it; it must not reopen it.
        popover_->setAttribute(Qt::WA_NoMouseReplay);
        popover_->installEventFilter(this);
    }
    popover_->adjustSize();
    QPoint below = mapToGlobal(QPoint(width() / 2 - popoverWidth / 2, height() + 4));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        below.setX(std::clamp(below.x(), area.left(), std::max(area.left(), area.right() - popoverWidth)));
    }
    popover_->move(below);
    popover_->show();
}

QFrame* HelpTooltipIcon::makePopover(const QString& text, QWidget* parent, Qt::WindowFlags flags) {
    auto* popover = new PopoverFrame(parent, flags);
    popover->setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
    QLabel* label = ViewStyle::label(text, CVTypography::tooltip(), CVDesign::primaryText(), popover);
    label->setObjectName(QStringLiteral("helpText"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label);
    // A wrapped label's own size hint guesses its width; the panel's width is fixed, so its
    // height follows from it and the text is never cut.
    label->setFixedWidth(popoverWidth - 2 * popoverPadding);
    popover->setFixedHeight(label->heightForWidth(label->width()) + 2 * popoverPadding);
    return popover;
}

bool HelpTooltipIcon::eventFilter(QObject* watched, QEvent* event) {
    // The popup closes itself on a click elsewhere or Escape; the icon returns to grey.
    if (watched == popover_ && event->type() == QEvent::Hide) setPresented(false);
    if (watched != popover_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && isVisible()) {
        setPresented(!isPresented_);
        return true;
    }
    return QAbstractButton::eventFilter(watched, event);
}

void HelpTooltipIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect iconRect((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    icon().paint(&painter, iconRect);
}

}  // namespace corvane
