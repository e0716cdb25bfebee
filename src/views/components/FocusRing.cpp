#include "views/components/FocusRing.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include "views/components/ApplicationFilter.hpp"
#include "views/design/CVDesign.hpp"

namespace corvane {

// The ring itself: a widget over the window's content that lets the mouse through.
class FocusRingOverlay : public QWidget {
  public:
    explicit FocusRingOverlay(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    // The part of the ring the panes show, in this widget's coordinates.
    void setVisibleArea(const QRect& area) {
        visibleArea_ = area;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setClipRect(visibleArea_);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(CVDesign::focusRing(), FocusRing::thickness);
        painter.setPen(pen);
        const qreal inset = FocusRing::thickness / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
    }

  private:
    QRect visibleArea_;
};

namespace {

FocusRing* installedRing() {
    return qApp == nullptr ? nullptr : qApp->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
}

// The keys that move the focus: Tab either way, and the arrows between buttons.
bool navigates(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr;
        default:
            return false;
    }
}

}  // namespace

void FocusRing::install() {
    installApplicationFilterOnce<FocusRing>([](QObject* application) { return new FocusRing(application); });
}

QWidget* FocusRing::ringedWidget() {
    const FocusRing* ring = installedRing();
    if (ring == nullptr || ring->overlay_ == nullptr || !ring->overlay_->isVisible()) return nullptr;
    return ring->target_;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || watched == overlay_) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        // What the user last did decides, not the reason Qt gives: Qt passes the focus on with a
        // keyboard's reason when a clicked button turns itself off or hides.
        case QEvent::KeyPress:
            if (!byKeyboard_ && navigates(*static_cast<QKeyEvent*>(event))) {
                byKeyboard_ = true;
                place();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            if (byKeyboard_) {
                byKeyboard_ = false;
                place();
            }
            break;
        case QEvent::FocusIn: {
            // The ring is the one mark of the focus: Qt's styles draw their own focus frames once
            // Tab has been used in a window, and keep drawing them on whatever a click focuses.
            widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::MouseFocusReason) {
                byKeyboard_ = false;
            } else if (reason == Qt::ShortcutFocusReason) {
                byKeyboard_ = true;
            }
            follow(widget);
            break;
        }
        case QEvent::FocusOut:
            if (widget == target_) follow(nullptr);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            if (target_ != nullptr && (widget == target_ || widget->isAncestorOf(target_))) place();
            break;
        default:
            break;
    }
    return false;
}

void FocusRing::follow(QWidget* widget) {
    target_ = widget;
    place();
}

void FocusRing::place() {
    QWidget* target = target_;
    if (target == nullptr || !byKeyboard_ || !target->isVisible() || target->isWindow()) {
        if (overlay_ != nullptr) overlay_->hide();
        return;
    }
    QWidget* window = target->window();
    if (overlay_ == nullptr || overlay_->parentWidget() != window) {
        delete overlay_;
        overlay_ = new FocusRingOverlay(window);
    }
    const int margin = gap + thickness;
    const QRect ring =
        QRect(target->mapTo(window, QPoint(0, 0)), target->size()).adjusted(-margin, -margin, margin, margin);
    // What a scrolling pane hides of the widget hides its ring too.
    QRect shown = ring;
    for (QWidget* at = target->parentWidget(); at != nullptr && at != window; at = at->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea*>(at->parentWidget()) != nullptr)
            shown &= QRect(at->mapTo(window, QPoint(0, 0)), at->size());
    }
    overlay_->setGeometry(ring);
    static_cast<FocusRingOverlay*>(overlay_.data())->setVisibleArea(shown.translated(-ring.topLeft()));
    overlay_->setVisible(!shown.isEmpty());
    overlay_->raise();
}

}  // namespace corvane
