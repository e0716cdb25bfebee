#pragma once
#include <QWidget>
#include <vector>

#include "dashboard/DashboardPane.hpp"

class QPushButton;

namespace corvane {

// The strip of settings tabs: equal cells 42 high, the selected one filled with the accent,
// hairlines between cells, inside a rounded outline.
class SettingsCategoryTabs : public QWidget {
    Q_OBJECT

  public:
    static constexpr int stripHeight = 42;
    // The least room between a tab's title and its edges.
    static constexpr int titlePadding = 10;

    explicit SettingsCategoryTabs(SettingsCategory selected = SettingsCategory::summary,
                                  QWidget* parent = nullptr);

    void setSelected(SettingsCategory category);
    SettingsCategory selected() const { return selected_; }
    QPushButton* tab(SettingsCategory category) const;
    // The hairlines between cells: one fewer than the tabs.
    int separatorCount() const { return separators_; }

  signals:
    void categorySelected(corvane::SettingsCategory category);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QPushButton*> tabs_;
    SettingsCategory selected_;
    int separators_ = 0;
};

}  // namespace corvane
