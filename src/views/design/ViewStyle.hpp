#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QWidget;

namespace corvane {

// Small helpers every view uses to take the look of the tokens.
struct ViewStyle {
    ViewStyle() = delete;

    static void setColor(QWidget& widget, QPalette::ColorRole role, const QColor& color);
    // A label for any text, outside text included: always plain text, never rich text.
    static QLabel* label(const QString& text, const QFont& font, const QColor& color,
                         QWidget* parent = nullptr);
};

}  // namespace corvane
