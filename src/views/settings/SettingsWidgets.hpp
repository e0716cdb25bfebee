#pragma once
#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "views/components/RoundedBox.hpp"
#include "views/design/TextFit.hpp"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace corvane {

// A two-way binding: every read asks the owner, every write goes straight to it; the page
// keeps no copy between edits.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// The on/off switch of a settings header: a pill with a knob, checkable, its label hidden.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down of fixed choices over a stored value. A value that matches no choice is kept as
// it is: the picker then shows no selection, and only a choice the user makes is written.
class ChoicePicker : public QComboBox {
    Q_OBJECT

  public:
    using Choices = std::vector<std::pair<QString, QVariant>>;

    explicit ChoicePicker(const QString& accessibleName, QWidget* parent = nullptr);

    void setChoices(const Choices& choices);
    // Selects the matching choice, or none; never writes.
    void setValue(const QVariant& value);
    // The current choice as drawn: cut with an ellipsis where the field is too narrow.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  signals:
    void picked(const QVariant& value);
};

// A field-like button that opens its menu (the calendar choice). Its text keeps the field's
// inset and is cut with an ellipsis at the width it has: a style sheet's padding does not reach
// the label of a push button with a menu, which then sat against the left border.
class MenuFieldButton : public QPushButton, public ElidingText {
    Q_OBJECT

  public:
    // From the border to the text, as in the text fields.
    static constexpr int inset = 10;
    // Kept free on the right for the menu's arrow.
    static constexpr int arrowRoom = 28;

    explicit MenuFieldButton(QWidget* parent = nullptr);

    QString fullText() const override { return text(); }
    QString displayedText() const override;
    // Where the text is drawn.
    QRect textRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Exclusive checkable buttons side by side, for a handful of choices. Like ChoicePicker, a
// value matching none leaves every button up and is not written.
class SegmentedPicker : public QWidget {
    Q_OBJECT

  public:
    SegmentedPicker(const QString& accessibleName, const ChoicePicker::Choices& choices,
                    QWidget* parent = nullptr);

    void setValue(const QVariant& value);
    // The checked choice's index, or -1.
    int checkedIndex() const;
    QAbstractButton* button(int index) const;

  signals:
    void picked(const QVariant& value);

  private:
    QButtonGroup* group_;
    ChoicePicker::Choices choices_;
};

// A spin box whose text is a translated format with "%d" ("%d sec").
class FormatStepper : public QSpinBox {
    Q_OBJECT

  public:
    FormatStepper(const QString& format, int minimum, int maximum, const QString& accessibleName,
                  QWidget* parent = nullptr);

  protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

  private:
    QString format_;
};

// A switch with a title and "Enabled"/"Disabled" under it on a faint rounded band, at least
// 46 high: the head of every block that can be turned off.
class SwitchHeader : public RoundedBox {
    Q_OBJECT

  public:
    SwitchHeader(const QString& title, const QFont& titleFont, QWidget* parent = nullptr);

    void setOn(bool on);
    ToggleSwitch* toggle() const { return switch_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }

  signals:
    void toggled(bool on);

  private:
    ToggleSwitch* switch_;
    QLabel* title_;
    QLabel* status_;
};

struct SettingsWidgets {
    SettingsWidgets() = delete;

    // The translated text of an English wording.
    static QString text(const char* english);
    // The translated format with each "%@" filled in order.
    static QString format(const char* english, const std::vector<QString>& arguments);

    // A rounded-border single-line field in the field font.
    static QLineEdit* lineEdit(const QString& placeholder, const QString& accessibleName,
                               QWidget* parent = nullptr);
    // Sets the text unless it already reads so, without reporting an edit.
    static void setText(QLineEdit& edit, const QString& text);
    // Disabled and drawn at `opacity`, or active and opaque.
    static void setDimmed(QWidget& widget, bool dimmed, double opacity);
    // The opacity a widget is drawn at (1 without an effect).
    static double opacity(const QWidget& widget);
    // A wrapped caption for a message, plain text.
    static QLabel* messageLabel(QWidget* parent = nullptr);
    static QHBoxLayout* row(int spacing);
};

}  // namespace corvane
