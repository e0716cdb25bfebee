#pragma once
#include <QWidget>
#include <string>

class QLabel;

namespace corvane {

// What a section shows when it has nothing to list: a large symbol in a pale circle, a title and
// a message, centred in a block of a fixed height.
class EmptyState : public QWidget {
    Q_OBJECT

  public:
    static constexpr int circleSide = 88;
    static constexpr int messageMaximumWidth = 520;

    EmptyState(std::string systemImage, const QString& title, const QString& message, int height,
               QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

  private:
    QLabel* title_;
    QLabel* message_;
};

}  // namespace corvane
