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

// The keys that open a help from the keyboard.
bool opensHelp(const QKeyEvent& key) {
    if (key.modifiers() != Qt::NoModifier && key.modifiers() != Qt::KeypadModifier) return false;
    return key.key() == Qt::Key_F1 || key.key() == Qt::Key_Space || key.key() == Qt::Key_Return ||
           key.key() == Qt::Key_Enter;
}

}  // namespace

// Lies over a help icon whose field is disabled, in the nearest enabled widget around it: a
// disabled section disables the icon with it, and then neither Tab nor a click reaches the icon.
// It draws nothing; the icon shows through, and the focus ring marks it.
class HelpKeyStop : public QAbstractButton {
  public:
    HelpKeyStop(HelpTooltipIcon& icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
        setObjectName(QStringLiteral("helpKeyStop"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(icon.text());
        setAccessibleName(corvane::text("Show help"));
        setAccessibleDescription(icon.text());
        connect(this, &QAbstractButton::clicked, this, [this] { icon_.setPresented(!icon_.isPresented()); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {}
    void keyPressEvent(QKeyEvent* event) override {
        if (!opensHelp(*event)) return QAbstractButton::keyPressEvent(event);
        if (!event->isAutoRepeat()) icon_.setPresented(!icon_.isPresented());
    }
    // Space opens the help on its press; its release must not click the button again.
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!opensHelp(*event)) QAbstractButton::keyReleaseEvent(event);
    }

  private:
    HelpTooltipIcon& icon_;
};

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
    delete keyStop_;
}

void HelpTooltipIcon::serve(QWidget* field) {
    if (!field || field_) return;
    field_ = field;
    if (field->accessibleDescription().isEmpty()) field->setAccessibleDescription(text_);
    field->installEventFilter(this);
    for (QWidget* control : field->findChildren<QWidget*>())
        if (control->focusPolicy() != Qt::NoFocus) control->installEventFilter(this);
    installEventFilter(this);
    updateKeyStop();
}

// Enabled states change while Qt walks a widget's children: a stop disabled with its parent is
// moved to another only after that walk.
void HelpTooltipIcon::queueKeyStopUpdate() {
    if (keyStopUpdateQueued_) return;
    keyStopUpdateQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            keyStopUpdateQueued_ = false;
            updateKeyStop();
        },
        Qt::QueuedConnection);
}

void HelpTooltipIcon::updateKeyStop() {
    QWidget* host = nullptr;
    if (field_ && !field_->isEnabled())
        for (host = parentWidget(); host && !host->isEnabled();) host = host->parentWidget();
    if (host == nullptr) {
        if (keyStop_) {
            keyStop_->hide();
            keyStop_->deleteLater();
        }
        keyStop_ = nullptr;
    } else if (!keyStop_ || keyStop_->parentWidget() != host) {
        if (!keyStop_) {
            keyStop_ = new HelpKeyStop(*this, host);
            keyStop_->installEventFilter(this);
        } else {
            keyStop_->setParent(host);
        }
    }
    orderKeyStop();
    for (const QPointer<QWidget>& ancestor : watchedAncestors_)
        if (ancestor) ancestor->removeEventFilter(this);
    watchedAncestors_.clear();
    for (QWidget* ancestor = parentWidget(); keyStop_ && ancestor && ancestor != host;
         ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        watchedAncestors_.emplace_back(ancestor);
    }
    placeKeyStop();
}

// The stop takes the field's place in the order: right after the last of the field's controls,
// which Tab passes over while they are disabled. A view may put its fields in another order than
// the one they were made in, so the window's whole order is read, and read again whenever the
// icon shows.
void HelpTooltipIcon::orderKeyStop() {
    if (!keyStop_ || !field_ || field_->window() != keyStop_->window()) return;
    QWidget* const window = field_->window();
    QWidget* anchor = nullptr;
    QWidget* at = window;
    do {
        if ((at == field_ || field_->isAncestorOf(at)) && (at->focusPolicy() & Qt::TabFocus)) anchor = at;
        at = at->nextInFocusChain();
    } while (at != window);
    if (anchor && anchor->nextInFocusChain() != keyStop_) QWidget::setTabOrder(anchor, keyStop_);
}

void HelpTooltipIcon::placeKeyStop() {
    if (!keyStop_) return;
    QWidget* host = keyStop_->parentWidget();
    keyStop_->setGeometry(QRect(mapTo(host, QPoint(0, 0)), size()));
    keyStop_->setVisible(isVisibleTo(host));
    keyStop_->raise();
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
    if (watched == popover_) return QAbstractButton::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::EnabledChange:
            // Made or removed at once, so that a page built with its sections off is laid out
            // with its stops; moved to another parent only later.
            if (watched == field_) {
                updateKeyStop();
            } else if (watched == keyStop_) {
                queueKeyStopUpdate();
            }
            break;
        case QEvent::Show:
            if (watched == this) orderKeyStop();
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (watched != keyStop_) placeKeyStop();
            break;
        default:
            break;
    }
    const bool inField = field_ && watched->isWidgetType() &&
                         (watched == field_ || field_->isAncestorOf(static_cast<QWidget*>(watched)));
    if (inField && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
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
