#pragma once
#include <QWidget>
#include <vector>

#include "dashboard/AutomationSourceSettingsViewContext.hpp"

class QCheckBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ChoicePicker;
class FormatStepper;
class SwitchHeader;
struct WindowObserverConfig;

// The window observer's form: its switch, what a match does, which windows are looked at, the
// two timings and the match rules. Reads and writes the whole configuration through the
// normalizing accessor of the bound settings on every edit; keeps nothing of its own.
class WindowObserverSettingsView : public QWidget {
    Q_OBJECT

  public:
    struct RuleRow {
        QWidget* row;
        QCheckBox* enabled;
        QLineEdit* name;
        QLineEdit* applicationPattern;
        QLineEdit* titlePattern;
        QToolButton* remove;
    };

    explicit WindowObserverSettingsView(AutomationSourceSettingsViewContext settings,
                                        QWidget* parent = nullptr);

    SwitchHeader* header() const { return header_; }
    QWidget* body() const { return body_; }
    ChoicePicker* actionPicker() const { return action_; }
    ChoicePicker* scopePicker() const { return scope_; }
    FormatStepper* stableStepper() const { return stable_; }
    FormatStepper* pollStepper() const { return poll_; }
    QToolButton* addButton() const { return add_; }
    const std::vector<RuleRow>& ruleRows() const { return rows_; }

  public slots:
    // Shows the bound settings as they are now; the host calls it when they change elsewhere.
    void refresh();

  private:
    WindowObserverConfig read() const;
    void write(const WindowObserverConfig& config);
    void rebuildRules(const WindowObserverConfig& config);

    AutomationSourceSettingsViewContext settings_;
    SwitchHeader* header_;
    QWidget* body_;
    ChoicePicker* action_;
    ChoicePicker* scope_;
    FormatStepper* stable_;
    FormatStepper* poll_;
    QToolButton* add_;
    QVBoxLayout* rulesLayout_;
    std::vector<RuleRow> rows_;
    std::vector<std::string> shownRuleIDs_;
};

}  // namespace corvane
