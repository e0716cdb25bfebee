#pragma once
#include <QWidget>

#include "dashboard/DashboardPane.hpp"

class QVBoxLayout;

namespace corvane {

// A column of settings controls. It draws no heading (the title names it for the code only) and
// is tighter on the Summary tab than on the others.
class SettingsGroup : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsGroup(const QString& title, SettingsCategory category = SettingsCategory::summary,
                           QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    void setSettingsCategory(SettingsCategory category);
    int spacing() const;

    static int spacingFor(SettingsCategory category) {
        return category == SettingsCategory::summary ? 10 : 14;
    }

  private:
    QVBoxLayout* layout_;
};

}  // namespace corvane
