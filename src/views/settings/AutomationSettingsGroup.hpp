#pragma once
#include <QWidget>
#include <vector>

namespace corvane {

class LocalHTTPAPISettingsView;
class SettingsPageModel;
class SettingsViewRegistry;

// The Automation tab: the settings view of every automation source that has one, each after a
// divider but the first, then a divider and the local HTTP API block.
class AutomationSettingsGroup : public QWidget {
    Q_OBJECT

  public:
    AutomationSettingsGroup(SettingsPageModel& model, const SettingsViewRegistry& views,
                            QWidget* parent = nullptr);

    const std::vector<QWidget*>& sourceViews() const { return sourceViews_; }
    int dividerCount() const { return dividers_; }
    LocalHTTPAPISettingsView* localHTTPAPISettings() const { return localAPI_; }

  private:
    std::vector<QWidget*> sourceViews_;
    int dividers_ = 0;
    LocalHTTPAPISettingsView* localAPI_;
};

}  // namespace corvane
