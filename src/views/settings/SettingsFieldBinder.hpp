#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dashboard/SettingsWorkingCopy.hpp"

class QLineEdit;
class QPlainTextEdit;

namespace corvane {

class ChoicePicker;
class SettingsPageModel;
class SettingsToggleRow;
class SwitchHeader;

// Ties a settings page's controls to fields of the working copy: an edit in a control writes its
// field through the page model, and `show` puts the copy's values back into every bound control
// without that counting as an edit. A text field keeps its cursor while its text stays the same.
class SettingsFieldBinder {
  public:
    // `context` owns the controls; the edits' connections end with it.
    SettingsFieldBinder(SettingsPageModel& model, QObject& context);

    void bind(SettingsToggleRow& row, bool SettingsWorkingCopy::*field);
    void bind(SwitchHeader& header, bool SettingsWorkingCopy::*field);
    void bind(QLineEdit& edit, std::string SettingsWorkingCopy::*field);
    void bind(QPlainTextEdit& edit, std::string SettingsWorkingCopy::*field);
    // The picker's choices carry the stored text or number itself.
    void bind(ChoicePicker& picker, std::string SettingsWorkingCopy::*field);
    void bind(ChoicePicker& picker, std::int64_t SettingsWorkingCopy::*field);

    void show(const SettingsWorkingCopy& copy) const;

  private:
    template <typename T>
    void write(T SettingsWorkingCopy::*field, T value) const;

    SettingsPageModel& model_;
    QObject& context_;
    std::vector<std::function<void(const SettingsWorkingCopy&)>> shows_;
};

}  // namespace corvane
