#pragma once
#include <string>

#include "views/components/DashboardButton.hpp"
#include "views/components/ToolbarButtonRole.hpp"

namespace corvane {

// The toolbar's square icon button: 34 by 34, coloured by its role, with the title read by
// assistive technology and a separate hover help. Emits activated() only while enabled.
class ToolbarIconButtonView : public DashboardButton {
    Q_OBJECT

  public:
    static constexpr int side = 34;
    static constexpr int iconSide = 16;

    ToolbarIconButtonView(const QString& title, std::string systemImage, const QString& help,
                          ToolbarButtonRole role = ToolbarButtonRole::plain, bool isEnabled = true,
                          QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSystemImage(std::string systemImage);
    void setHelp(const QString& help);
    void setRole(ToolbarButtonRole role);
    void setButtonEnabled(bool isEnabled);

    ToolbarButtonRole role() const { return role_; }
    QColor foregroundColor() const;
    QColor backgroundColor() const;
    QColor borderColor() const;
    qreal borderWidth() const;

    QSize sizeHint() const override { return {side, side}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh() override;

    std::string systemImage_;
    ToolbarButtonRole role_;
};

}  // namespace corvane
