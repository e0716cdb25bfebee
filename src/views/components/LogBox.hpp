#pragma once
#include "views/components/RoundedBox.hpp"

class QPlainTextEdit;

namespace corvane {

// A framed, scrolling, read-only view of a log. With auto-scroll on it follows the end: when
// shown, when the text changes and when auto-scroll is switched back on. With it off, new text
// never moves the reader. Text equal to what is shown is not set again, so a refresh that
// brings nothing new keeps the reader's selection and position.
class LogBox : public RoundedBox {
    Q_OBJECT

  public:
    explicit LogBox(int minHeight = 220, int maxHeight = 320, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setAutoScrollEnabled(bool enabled);
    bool autoScrollEnabled() const { return autoScroll_; }
    QPlainTextEdit* textView() const { return view_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void scrollToEnd();

    QPlainTextEdit* view_;
    bool autoScroll_ = true;
};

}  // namespace corvane
