#pragma once
#include <QWidget>

#include "views/components/ElidingText.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

// One line of plain text that is cut with an ellipsis (at the end or in the middle) when it does
// not fit, so a row keeps its height and its neighbours their widths.
class ElidedLabel : public QWidget, public ElidingText {
    Q_OBJECT

  public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    // Lets a text too long for the width shrink down to `scale` of the font's size before it is
    // cut (1, the default: never shrinks).
    void setMinimumScale(double scale);
    // The text as drawn at the current width.
    QString displayedText() const override;
    QString fullText() const override { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The font the text is drawn in: the label's own, or smaller where that lets it fit.
    QFont shownFont() const;

    QString text_;
    QColor color_;
    Qt::TextElideMode mode_;
    double minimumScale_ = 1.0;
};

}  // namespace corvane
