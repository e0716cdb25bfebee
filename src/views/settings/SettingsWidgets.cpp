/*
 * Gives the settings pages their shared helpers: translated texts, styled fields and buttons, and
 * the dimming of a block. The helpers keep no state of their own; what has to last is stored on
 * the widget, as setDimmed does with a property that opacity reads back and an overlay child that
 * it finds again by name.
 */
#include "views/settings/SettingsWidgets.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVariant>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

QString SettingsWidgets::text(const char* english) {
    return corvane::text(english);
}

// The search goes on after each inserted argument, so a "%@" inside an argument is not filled in
// its turn: "%@ of %@" with "%@" and "3" gives "%@ of 3". Surplus arguments are dropped, and
// surplus marks stay in the text.
QString SettingsWidgets::format(const char* english, const std::vector<QString>& arguments) {
    QString result = text(english);
    qsizetype from = 0;
    for (const auto& argument : arguments) {
        const qsizetype at = result.indexOf(QStringLiteral("%@"), from);
        if (at < 0) break;
        result.replace(at, 2, argument);
        from = at + argument.size();
    }
    return result;
}

QLineEdit* SettingsWidgets::lineEdit(const QString& placeholder, const QString& accessibleName,
                                     QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(accessibleName);
    edit->setFont(CVTypography::field());
    edit->setMinimumHeight(28);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid rgba(0,0,0,0.16); border-radius: 6px;"
                       " padding: 3px 7px; background: white; }"
                       "QLineEdit:disabled { color: rgba(0,0,0,0.45); }"));
    return edit;
}

// Colours are written as rgba with the alpha as a fraction of three decimals, since a plain colour
// name would lose the transparency of the hairline and the pressed fill.
void SettingsWidgets::outline(QPushButton& button) {
    const auto css = [](const QColor& color) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alphaF(), 0, 'f', 3);
    };
    button.setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 0 12px; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:disabled { color: %5; background: %6; }")
            .arg(css(CVDesign::primaryText()), css(CVDesign::controlBackground()), css(CVDesign::hairline()),
                 css(CVDesign::black(0.06)), css(CVDesign::disabledText()), css(CVDesign::black(0.035))));
}

// With an average character 7 pixels wide the minimum is 40 * 7 + 20 = 300 pixels. The font is
// measured now, so the field's font has to be set before this call.
void SettingsWidgets::holdAddress(QLineEdit& edit) {
    // The style sheet's padding and border, and the field's own text margin, on both sides.
    constexpr int frame = 2 * (7 + 1 + 2);
    edit.setMinimumWidth(40 * edit.fontMetrics().averageCharWidth() + frame);
}

void SettingsWidgets::setText(QLineEdit& edit, const QString& text) {
    if (edit.text() == text) return;
    // Holds back the field's signals during the change, so a value coming from the model is not
    // written back to it as an edit.
    const QSignalBlocker blocker(&edit);
    edit.setText(text);
    // A long value shows its beginning until the user works in the field.
    if (!edit.hasFocus()) edit.setCursorPosition(0);
}

namespace {

// Fades the block it covers to `opacity` by painting the card's colour over it at the rest:
// over one background that is what drawing the block at that opacity shows. An opacity effect
// over a block holding a scrolled list drew that list torn inside the pane's own scroll area.
class FadeOverlay : public QWidget {
  public:
    // A child of the block, so it goes when the block goes. Mouse events pass through it, and the
    // filter on the block lets it follow the block's size.
    explicit FadeOverlay(QWidget& block) : QWidget(&block) {
        setObjectName(QStringLiteral("fadeOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        block.installEventFilter(this);
    }

    void setOpacity(double opacity) {
        opacity_ = opacity;
        setGeometry(parentWidget()->rect());
        setVisible(opacity < 1.0);
        raise();
        update();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A resized block, or a child added later, which would stack above the overlay.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
            event->type() == QEvent::LayoutRequest) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        // The event is only watched; true would keep it from the block.
        return false;
    }

    // The card colour may be translucent, so it is first laid over the content background: at
    // alpha 0.5, a red of 1.0 over 0.8 gives 0.9. The solid result is then painted at the
    // remaining strength, so a block at opacity 0.42 is covered at 0.58.
    void paintEvent(QPaintEvent*) override {
        const QColor card = CVDesign::cardBackground();
        const QColor under = CVDesign::contentBackground();
        const double a = card.alphaF();
        QColor fill = QColor::fromRgbF(float(card.redF() * a + under.redF() * (1 - a)),
                                       float(card.greenF() * a + under.greenF() * (1 - a)),
                                       float(card.blueF() * a + under.blueF() * (1 - a)));
        fill.setAlphaF(float(1.0 - opacity_));
        QPainter(this).fillRect(rect(), fill);
    }

  private:
    double opacity_ = 1.0;
};

}  // namespace

// Disabling the widget disables its children with it. The overlay is made the first time a block
// is dimmed and is kept afterwards, hidden while the block is active.
void SettingsWidgets::setDimmed(QWidget& widget, bool dimmed, double opacity) {
    widget.setEnabled(!dimmed);
    widget.setProperty("dimmedOpacity", dimmed ? opacity : 1.0);
    // The object name picks out the overlay: FadeOverlay has no meta-object of its own. Direct
    // children only, so the overlay of a dimmed block further inside is not taken for this one.
    auto* overlay = widget.findChild<FadeOverlay*>(QStringLiteral("fadeOverlay"), Qt::FindDirectChildrenOnly);
    if (!overlay && !dimmed) return;
    if (!overlay) overlay = new FadeOverlay(widget);
    overlay->setOpacity(dimmed ? opacity : 1.0);
}

double SettingsWidgets::opacity(const QWidget& widget) {
    const QVariant value = widget.property("dimmedOpacity");
    return value.isValid() ? value.toDouble() : 1.0;
}

QLabel* SettingsWidgets::messageLabel(QWidget* parent) {
    auto* label = ViewStyle::label(QString(), CVTypography::caption(), CVDesign::secondaryText(), parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

QHBoxLayout* SettingsWidgets::row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Starts at the parent, so for a scroll area it gives the one around it, not itself.
QScrollArea* SettingsWidgets::scrollArea(const QWidget& widget) {
    for (QWidget* above = widget.parentWidget(); above; above = above->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(above)) return scroll;
    return nullptr;
}

}  // namespace corvane
