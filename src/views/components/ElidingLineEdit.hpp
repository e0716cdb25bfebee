#pragma once

#include <QLineEdit>

#include "views/components/ElidingText.hpp"

namespace corvane {

// A one-line field that, while it has no keyboard focus, ends a text too long for it with "…"
// instead of cutting it wherever the width ends; with the focus it edits the whole text.
class ElidingLineEdit : public QLineEdit, public ElidingText {
  public:
    using QLineEdit::QLineEdit;

    QString fullText() const override { return text(); }
    QString displayedText() const override;
    // Room for the whole text: a field given less shows it cut.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect textRect() const;
};

}  // namespace corvane
