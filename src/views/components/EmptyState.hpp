#pragma once
#include <QWidget>
#include <string>

class QLabel;

namespace corvane {

// What a section shows when it has nothing to list: a large symbol in a pale circle, a title and
// a message, centred in a block of the given height. Where the window leaves less, the block gives
// up the room above and below its content, never the content.
class EmptyState : public QWidget {
    Q_OBJECT

  public:
    static constexpr int circleSide = 88;
    static constexpr int messageMaximumWidth = 520;

    EmptyState(std::string systemImage, const QString& title, const QString& message, int height,
               QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

    QSize sizeHint() const override;
    // As high as the circle and the texts at the present width.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int height_;
    QLabel* title_;
    QLabel* message_;
};

}  // namespace corvane
