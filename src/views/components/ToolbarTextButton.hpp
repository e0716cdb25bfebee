#pragma once
#include <optional>
#include <string>

#include "views/components/DashboardButton.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/ToolbarButtonRole.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

// The toolbar's text buttons: a symbol before a title, 34 high on a rounded background coloured
// by role (plain: its own width; primary: 132; destructive: 140). The record button is the same
// with a fixed 104 by 34 frame and the accent. Emits activated() only while enabled.
class ToolbarTextButton : public DashboardButton, public ElidingText {
    Q_OBJECT

  public:
    static constexpr int buttonHeight = 34;

    // toolbarButton: the title is also the accessible name.
    ToolbarTextButton(const QString& title, std::string systemImage, ToolbarButtonRole role, bool isEnabled,
                      QWidget* parent = nullptr);
    // toolbarRecordButton: `help` is the tooltip and the accessible name, `label` is drawn.
    static ToolbarTextButton* makeRecordButton(const QString& help, const QString& label,
                                               std::string systemImage, bool isEnabled,
                                               QWidget* parent = nullptr);

    void setButtonEnabled(bool isEnabled);
    ToolbarButtonRole role() const { return role_; }
    // None for plain: the label's own width.
    static std::optional<int> width(ToolbarButtonRole role);
    static QColor foreground(ToolbarButtonRole role, bool isEnabled);
    static QColor background(ToolbarButtonRole role, bool isEnabled);

    QSize sizeHint() const override;
    // The width that shows the whole title: padding, symbol, gap and the title.
    int contentWidth() const;
    QString fullText() const override { return text(); }
    QString displayedText() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh() override;

    std::string systemImage_;
    ToolbarButtonRole role_;
    bool isRecord_ = false;
    int padding_ = 12;
};

}  // namespace corvane
