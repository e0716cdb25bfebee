#pragma once

#include <QAbstractButton>

#include "views/components/ElidingText.hpp"

namespace corvane {

// The pane's buttons: a symbol before one line of text on the control background with a hairline
// outline, 32 high, corners of 8.
class PermissionButton : public QAbstractButton, public ElidingText {
    Q_OBJECT

  public:
    static constexpr int buttonHeight = 32;

    PermissionButton(const QString& title, std::string symbol, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QSize sizeHint() const override;
    QString fullText() const override { return text(); }
    QString displayedText() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int textWidth() const;

    std::string symbol_;
};

}  // namespace corvane
