#include "views/settings/SettingsWidgets.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include "core/localization/Localized.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/TextFit.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isChecked() ? CVDesign::accent() : CVDesign::black(0.16);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    RoundedBox::paint(painter, track, track.height() / 2, fill);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(CVDesign::black(0.12), 0.5));
    painter.setBrush(CVDesign::white());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

ChoicePicker::ChoicePicker(const QString& accessibleName, QWidget* parent) : QComboBox(parent) {
    setAccessibleName(accessibleName);
    setFont(CVTypography::field());
    // Long choices are cut rather than widening their column.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    // `activated` is the user's choice only: filling and selecting from the model never write.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) emit picked(itemData(index));
    });
}

void ChoicePicker::paintEvent(QPaintEvent*) {
    // The style draws a long choice clipped mid-letter; it is cut with an ellipsis instead.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString ChoicePicker::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int iconWidth = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    return TextFit::elided(fontMetrics(), option.currentText, Qt::ElideRight,
                           std::max(0, field.width() - iconWidth - 2));
}

void ChoicePicker::setChoices(const Choices& choices) {
    const QSignalBlocker blocker(this);
    clear();
    for (const auto& [title, value] : choices) addItem(title, value);
    setCurrentIndex(-1);
}

void ChoicePicker::setValue(const QVariant& value) {
    const QSignalBlocker blocker(this);
    setCurrentIndex(findData(value));
}

MenuFieldButton::MenuFieldButton(QWidget* parent) : QPushButton(parent) {}

QRect MenuFieldButton::textRect() const {
    return rect().adjusted(1 + inset, 0, -arrowRoom, 0);
}

QString MenuFieldButton::displayedText() const {
    return TextFit::elided(fontMetrics(), text(), Qt::ElideRight, std::max(0, textRect().width()));
}

void MenuFieldButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor ink =
        option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(ink);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

SegmentedPicker::SegmentedPicker(const QString& accessibleName, const ChoicePicker::Choices& choices,
                                 QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), choices_(choices) {
    setAccessibleName(accessibleName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < int(choices_.size()); ++i) {
        auto* button = new QPushButton(choices_[std::size_t(i)].first, this);
        button->setCheckable(true);
        button->setFont(CVTypography::field());
        button->setAccessibleName(accessibleName + QStringLiteral(" ") + choices_[std::size_t(i)].first);
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: 1px solid rgba(0,0,0,0.16); background: white; padding: 3px 6px; }"
                "QPushButton:checked { background: %1; color: white; }")
                .arg(CVDesign::accent().name()));
        group_->addButton(button, i);
        layout->addWidget(button, 1);
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this,
            [this](int id) { emit picked(choices_[std::size_t(id)].second); });
}

void SegmentedPicker::setValue(const QVariant& value) {
    int match = -1;
    for (int i = 0; i < int(choices_.size()); ++i)
        if (choices_[std::size_t(i)].second == value) match = i;
    // An exclusive group cannot show none checked; lift it while clearing.
    group_->setExclusive(false);
    for (auto* button : group_->buttons()) button->setChecked(group_->id(button) == match);
    group_->setExclusive(true);
}

int SegmentedPicker::checkedIndex() const {
    return group_->checkedId();
}

QAbstractButton* SegmentedPicker::button(int index) const {
    return group_->button(index);
}

FormatStepper::FormatStepper(const QString& format, int minimum, int maximum, const QString& accessibleName,
                             QWidget* parent)
    : QSpinBox(parent), format_(format) {
    setRange(minimum, maximum);
    setSingleStep(1);
    setFont(CVTypography::field());
    setAccessibleName(accessibleName);
    setKeyboardTracking(false);
}

QString FormatStepper::textFromValue(int value) const {
    QString text = format_;
    return text.replace(QStringLiteral("%d"), QString::number(value));
}

int FormatStepper::valueFromText(const QString& text) const {
    static const QRegularExpression digits(QStringLiteral("-?\\d+"));
    const auto match = digits.match(text);
    return match.hasMatch() ? match.captured().toInt() : value();
}

QValidator::State FormatStepper::validate(QString& input, int&) const {
    static const QRegularExpression digits(QStringLiteral("\\d"));
    return input.contains(digits) ? QValidator::Acceptable : QValidator::Intermediate;
}

SwitchHeader::SwitchHeader(const QString& title, const QFont& titleFont, QWidget* parent)
    : RoundedBox(parent),
      switch_(new ToggleSwitch(title, this)),
      title_(ViewStyle::label(title, titleFont, CVDesign::primaryText(), this)),
      status_(ViewStyle::label(QString(), CVTypography::caption(), CVDesign::secondaryText(), this)) {
    setFill(CVDesign::black(0.025));
    setRadius(8);
    setMinimumHeight(46);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    layout->addWidget(switch_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    texts->addWidget(status_);
    layout->addLayout(texts);
    layout->addStretch(1);
    connect(switch_, &ToggleSwitch::toggled, this, &SwitchHeader::toggled);
    setOn(false);
}

void SwitchHeader::setOn(bool on) {
    {
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(on);
    }
    status_->setText(SettingsWidgets::text(on ? "Enabled" : "Disabled"));
    ViewStyle::setColor(*status_, QPalette::WindowText, on ? CVDesign::green() : CVDesign::secondaryText());
}

QString SettingsWidgets::text(const char* english) {
    return corvane::text(english);
}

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

void SettingsWidgets::setText(QLineEdit& edit, const QString& text) {
    if (edit.text() == text) return;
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
        return false;
    }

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

void SettingsWidgets::setDimmed(QWidget& widget, bool dimmed, double opacity) {
    widget.setEnabled(!dimmed);
    widget.setProperty("dimmedOpacity", dimmed ? opacity : 1.0);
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

}  // namespace corvane
