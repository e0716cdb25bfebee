#pragma once

#include <QString>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace corvane {

// What the settings pages share besides widgets: their texts, the look of a field, dimming a
// block that is turned off, the message line and a plain row.
struct SettingsWidgets {
    SettingsWidgets() = delete;

    // The translated text of an English wording.
    static QString text(const char* english);
    // The translated format with each "%@" filled in order.
    static QString format(const char* english, const std::vector<QString>& arguments);

    // A rounded-border single-line field in the field font.
    static QLineEdit* lineEdit(const QString& placeholder, const QString& accessibleName,
                               QWidget* parent = nullptr);
    // Makes `edit` an address field: never narrower than about 40 characters of its font, so an
    // address shows past its host (the layout puts a neighbour under it rather than squeeze it).
    static void holdAddress(QLineEdit& edit);
    // Sets the text unless it already reads so, without reporting an edit.
    static void setText(QLineEdit& edit, const QString& text);
    // Disabled and drawn at `opacity`, or active and opaque.
    static void setDimmed(QWidget& widget, bool dimmed, double opacity);
    // The opacity a widget is drawn at (1 without an effect).
    static double opacity(const QWidget& widget);
    // A text button in the look of the settings' own (SettingsActionButton): the control
    // background in a hairline outline with rounded corners, greyed while disabled.
    static void outline(QPushButton& button);
    // A wrapped caption for a message, plain text.
    static QLabel* messageLabel(QWidget* parent = nullptr);
    static QHBoxLayout* row(int spacing);
    // The scroll area the pages scroll in, if `widget` stands in one.
    static QScrollArea* scrollArea(const QWidget& widget);
};

}  // namespace corvane
