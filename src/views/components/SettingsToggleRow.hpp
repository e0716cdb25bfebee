#pragma once
#include <optional>

#include "views/components/RoundedBox.hpp"

class QCheckBox;
class QLabel;

namespace corvane {

class HelpTooltipIcon;

// A checkbox on a faint rounded band, with an optional help icon beside its title and an
// optional detail text under it that wraps and is never cut.
class SettingsToggleRow : public RoundedBox {
    Q_OBJECT

  public:
    static constexpr int horizontalPadding = 12;
    static constexpr int detailVerticalPadding = 10;
    static constexpr int minimumRowHeight = 38;

    SettingsToggleRow(const QString& title, const std::optional<QString>& help, bool isOn,
                      QWidget* parent = nullptr);
    SettingsToggleRow(const QString& title, const QString& detail, const std::optional<QString>& help,
                      bool isOn, QWidget* parent = nullptr);

    bool isOn() const;
    // Shows `isOn` without `toggled`: only the user's click is an edit.
    void setOn(bool isOn);
    QCheckBox* checkBox() const { return checkBox_; }
    HelpTooltipIcon* helpIcon() const { return help_; }
    QLabel* detailLabel() const { return detail_; }

  signals:
    void toggled(bool isOn);

  private:
    void build(const QString& title, const std::optional<QString>& detail, const std::optional<QString>& help,
               bool isOn);

    QCheckBox* checkBox_ = nullptr;
    HelpTooltipIcon* help_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace corvane
