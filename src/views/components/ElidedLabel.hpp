#pragma once
#include <QWidget>
#include <optional>

#include "views/components/ElidingText.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

// One line of plain text that is cut with an ellipsis (at the end or in the middle) when it does
// not fit, so a row keeps its height and its neighbours their widths. It may be allowed to
// shrink its font first, and then to take more lines.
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
    // Lets a text that does not fit on one line even shrunk go on over up to `lines` lines, in
    // the label's own font where they hold it, else shrunk as far as on one line; the label
    // grows to hold them (1, the default: one line always).
    void setMaximumLines(int lines);
    // The text as drawn at the current width.
    QString displayedText() const override;
    QString fullText() const override { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The font the text is drawn in: the label's own, or smaller where that lets it fit.
    QFont shownFont() const;
    // The lines the text takes at the current width, joined by line feeds; none while one
    // line holds it, shrunk or cut.
    std::optional<QString> wrappedLines() const;
    // The font of those lines: the label's own, or smaller where that lets them hold the text.
    QFont wrappedFont() const;
    // As high as the lines it shows.
    void fitHeight();

    QString text_;
    QColor color_;
    Qt::TextElideMode mode_;
    double minimumScale_ = 1.0;
    int maximumLines_ = 1;
};

}  // namespace corvane
