#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

// The outcome of the last meeting action: green with a circular arrow, or red with a filled
// warning triangle. A long message wraps, so an error keeps its cause in view.
class StatusBanner : public QWidget {
    Q_OBJECT

  public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message, bool isError);
    // A message longer than `lines` lines ends in an ellipsis and shows whole on hover.
    void setMaximumLines(int lines);
    bool isError() const { return isError_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* iconLabel() const { return icon_; }
    // The whole message, whatever lines it is broken into.
    const QString& message() const { return message_text_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Broken into lines here, at the width the banner has: a label that wraps by itself would get
    // the height its size hint guesses, which a card laid out at the top does not grow.
    void breakLines();

    QLabel* icon_;
    QLabel* message_;
    QString message_text_;
    bool isError_ = false;
    int maximumLines_ = 8;
};

}  // namespace corvane
