#pragma once
#include <string>

#include "views/components/DashboardButton.hpp"

namespace corvane {

// The tiny bordered icon button of the meeting table's action cells. The title is never drawn:
// it is the hover help and the accessible name. Emits activated() only while enabled.
class CompactActionButton : public DashboardButton {
    Q_OBJECT

  public:
    // The platform role that matters here: a destructive action is drawn in red.
    enum class Role { none, destructive };

    static constexpr int labelWidth = 18;
    static constexpr int labelHeight = 16;
    static constexpr int iconSide = 12;

    CompactActionButton(const QString& title, std::string systemImage, bool isEnabled = true,
                        Role role = Role::none, QWidget* parent = nullptr);

    Role role() const { return role_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor foregroundColor() const;
    void refresh() override;

    std::string systemImage_;
    Role role_;
};

}  // namespace corvane
