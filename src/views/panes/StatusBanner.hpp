#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

class ElidedLabel;

// One line on the outcome of the last meeting action: green with a circular arrow, or red with
// a filled warning triangle; cut at the end.
class StatusBanner : public QWidget {
    Q_OBJECT

  public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message, bool isError);
    bool isError() const { return isError_; }
    ElidedLabel* messageLabel() const { return message_; }
    QLabel* iconLabel() const { return icon_; }

  private:
    QLabel* icon_;
    ElidedLabel* message_;
    bool isError_ = false;
};

}  // namespace corvane
