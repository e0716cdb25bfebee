#pragma once

#include <QPushButton>

#include "views/components/ElidingText.hpp"

namespace corvane {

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
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace corvane
