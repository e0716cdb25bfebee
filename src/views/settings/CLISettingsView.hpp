#pragma once
#include "views/settings/Binding.hpp"
#include "views/settings/PromptTextEdit.hpp"
#include "views/settings/SummaryProviderSettingsControls.hpp"
#include "views/settings/SummaryProviderSettingsView.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

class QLabel;
class QLineEdit;

namespace corvane {

class ChoicePicker;

// The fields of a "cli" entry: the warning that the assistant reads the whole transcript, the
// preset, the command and the prompt. The warning is always shown, whatever the preset, so a
// command is never edited or reviewed without it.
class CLISettingsView : public SummaryProviderSettingsView {
    Q_OBJECT

  public:
    explicit CLISettingsView(SummaryProviderSettingsViewContext context, QWidget* parent = nullptr);

    void refresh() override;

    QWidget* warningBanner() const { return banner_; }
    QLabel* warningText() const { return bannerText_; }
    ChoicePicker* presetPicker() const { return preset_; }
    QLineEdit* commandField() const { return command_; }
    PromptTextEdit* promptField() const { return prompt_; }

  private:
    Binding<std::string> presetBinding_;
    Binding<std::string> commandBinding_;
    QWidget* banner_;
    QLabel* bannerText_;
    ChoicePicker* preset_;
    QLineEdit* command_;
    PromptTextEdit* prompt_ = nullptr;
};

}  // namespace corvane
