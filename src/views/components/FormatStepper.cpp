/*
 * Shows a spin box's number inside a format and reads it back: textFromValue() writes the text,
 * validate() judges what is typed and valueFromText() extracts the number.
 */
#include "views/components/FormatStepper.hpp"

#include <QRegularExpression>

#include "views/design/CVTypography.hpp"

namespace corvane {

FormatStepper::FormatStepper(const QString& format, int minimum, int maximum, const QString& accessibleName,
                             QWidget* parent)
    : QSpinBox(parent), format_(format) {
    setRange(minimum, maximum);
    setSingleStep(1);
    setFont(CVTypography::field());
    setAccessibleName(accessibleName);
    // Typed digits change the value once editing ends, not at each key.
    setKeyboardTracking(false);
}

QString FormatStepper::textFromValue(int value) const {
    QString text = format_;
    return text.replace(QStringLiteral("%d"), QString::number(value));
}

// Takes the first number found, so "45" and "45 sec" both give 45; without one the current value
// stays.
int FormatStepper::valueFromText(const QString& text) const {
    static const QRegularExpression digits(QStringLiteral("-?\\d+"));
    const auto match = digits.match(text);
    return match.hasMatch() ? match.captured().toInt() : value();
}

// Text without a digit is Intermediate, not Invalid, so the number can be deleted and retyped.
QValidator::State FormatStepper::validate(QString& input, int&) const {
    static const QRegularExpression digits(QStringLiteral("\\d"));
    return input.contains(digits) ? QValidator::Acceptable : QValidator::Intermediate;
}

}  // namespace corvane
