#pragma once
#include "views/settings/Binding.hpp"
#include "views/settings/PromptTextEdit.hpp"
#include "views/settings/SummaryProviderSettingsControls.hpp"
#include "views/settings/SummaryProviderSettingsView.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

class QLineEdit;

namespace corvane {

// The fields of an "openai_compatible" entry: address, model, key and prompt. The key goes
// only to the dashboard's unsaved keys, never into the payload.
class OpenAICompatibleSettingsView : public SummaryProviderSettingsView {
    Q_OBJECT

  public:
    explicit OpenAICompatibleSettingsView(SummaryProviderSettingsViewContext context,
                                          QWidget* parent = nullptr);

    void refresh() override;

    QLineEdit* apiURLField() const { return apiURL_; }
    QLineEdit* modelField() const { return model_; }
    QLineEdit* apiKeyField() const { return apiKey_; }
    PromptTextEdit* promptField() const { return prompt_; }

  private:
    Binding<std::string> apiURLBinding_;
    Binding<std::string> modelBinding_;
    Binding<std::string> apiKeyBinding_;
    QLineEdit* apiURL_;
    QLineEdit* model_;
    QLineEdit* apiKey_;
    PromptTextEdit* prompt_ = nullptr;
};

}  // namespace corvane
