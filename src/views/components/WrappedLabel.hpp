#pragma once
#include <QWidget>

#include "views/components/ElidingText.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

// Plain text broken into at most `maxLines` lines at the width the layout gives it, the last cut
// with an ellipsis when more would follow: a word-wrapped label clipped to its lines would cut
// the text without one. It is as high as the lines it takes at its width (all `maxLines` until it
// has one), so no layout has to ask for a height at a width; the whole text is its tooltip when cut.
class WrappedLabel : public QWidget, public ElidingText {
    Q_OBJECT

  public:
    WrappedLabel(const QString& text, const QFont& font, const QColor& color, int maxLines,
                 QWidget* parent = nullptr);

    void setText(const QString& text);
    QString fullText() const override { return text_; }
    // The lines as drawn at the current width, joined by line feeds.
    QString displayedText() const override;
    // Whether the lines leave some of the text out.
    bool isCut() const;

    // The width at which nothing wraps.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showCutInToolTip();
    // As high as the lines the text takes at the current width.
    void fitHeight();

    QString text_;
    QColor color_;
    int maxLines_;
};

}  // namespace corvane
