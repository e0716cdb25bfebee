#pragma once
#include <QWidget>
#include <optional>

#include "dashboard/DashboardPane.hpp"

class QLabel;
class QVBoxLayout;

namespace corvane {

class HelpTooltipIcon;

// A settings field under its title, with the help icon beside the title when there is help.
// Tighter on the Summary tab (4) than on the others (6).
class LabeledField : public QWidget {
    Q_OBJECT

  public:
    LabeledField(const QString& title, const std::optional<QString>& help, QWidget* content,
                 SettingsCategory category = SettingsCategory::summary, QWidget* parent = nullptr);

    void setSettingsCategory(SettingsCategory category);
    int spacing() const;
    QLabel* titleLabel() const { return title_; }
    // Null without help.
    HelpTooltipIcon* helpIcon() const { return help_; }

    static int spacingFor(SettingsCategory category) { return category == SettingsCategory::summary ? 4 : 6; }

  private:
    QVBoxLayout* layout_;
    QLabel* title_;
    HelpTooltipIcon* help_ = nullptr;
};

}  // namespace corvane
