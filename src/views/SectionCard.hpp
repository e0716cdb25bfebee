#pragma once
#include <optional>

#include "views/RoundedBox.hpp"

class QLabel;
class QVBoxLayout;

namespace corvane {

// The white card that holds a pane's section: an optional title above the content, 14 of
// padding, corners of 12 and a faint shadow below.
class SectionCard : public RoundedBox {
    Q_OBJECT

  public:
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr int cornerRadius = 12;

    explicit SectionCard(const std::optional<QString>& title = std::nullopt, QWidget* parent = nullptr);

    void addWidget(QWidget* widget, int stretch = 0);
    QVBoxLayout* contentLayout() const { return layout_; }
    // Null without a title.
    QLabel* titleLabel() const { return title_; }

  private:
    QVBoxLayout* layout_;
    QLabel* title_ = nullptr;
};

}  // namespace corvane
