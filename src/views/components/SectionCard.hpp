#pragma once
#include <QPointer>
#include <optional>

#include "views/components/RoundedBox.hpp"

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
    // How far the shadow reaches beyond the card on every side.
    static constexpr int shadowMargin = 16;

    explicit SectionCard(const std::optional<QString>& title = std::nullopt, QWidget* parent = nullptr);
    ~SectionCard() override;

    void addWidget(QWidget* widget, int stretch = 0);
    QVBoxLayout* contentLayout() const { return layout_; }
    // Null without a title.
    QLabel* titleLabel() const { return title_; }
    // The sibling just below the card that draws its shadow; null while the card has no parent.
    QWidget* shadow() const { return shadow_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void followParent();
    void placeShadow();

    QVBoxLayout* layout_;
    QLabel* title_ = nullptr;
    QPointer<QWidget> shadow_;
};

}  // namespace corvane
