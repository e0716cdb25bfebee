#pragma once
#include <memory>
#include <optional>

#include "dashboard/OllamaSettingsViewModel.hpp"
#include "views/settings/Binding.hpp"
#include "views/settings/PromptTextEdit.hpp"
#include "views/settings/SummaryProviderSettingsControls.hpp"
#include "views/settings/SummaryProviderSettingsView.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

class QLineEdit;
class QPushButton;

namespace corvane {

class ChoicePicker;
class ElidedLabel;
class SegmentedPicker;

// The fields of a "local_ollama" entry. Lists the server's installed models when first shown
// (and on "Refresh"), keeps the configured model one of them by falling back to the first, and
// reports the context lengths the server and the model actually use.
class OllamaSettingsView : public SummaryProviderSettingsView {
    Q_OBJECT

  public:
    OllamaSettingsView(SummaryProviderSettingsViewContext context,
                       std::shared_ptr<const OllamaModelDiscoveryService> modelDiscoveryService = nullptr,
                       QWidget* parent = nullptr);

    void refresh() override;

    OllamaSettingsViewModel& viewModel() { return viewModel_; }
    QLineEdit* endpointField() const { return endpoint_; }
    ChoicePicker* modelPicker() const { return model_; }
    QPushButton* refreshButton() const { return refresh_; }
    SegmentedPicker* contextPicker() const { return context_; }
    ChoicePicker* splitAfterPicker() const { return splitAfter_; }
    ChoicePicker* chunkPicker() const { return chunk_; }
    QLabel* statusLine() const { return status_; }
    PromptTextEdit* promptField() const { return prompt_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refreshModels();
    void showViewModel();
    void showModelChoices();
    // Starts a context detection when the model or the context length differs from the last seen.
    void followConfiguration();

    Binding<SummaryProviderConfiguration> configuration_;
    Binding<std::string> modelBinding_;
    Binding<std::int64_t> contextBinding_;
    Binding<std::int64_t> splitAfterBinding_;
    Binding<std::int64_t> chunkBinding_;
    OllamaSettingsViewModel viewModel_;
    QLineEdit* endpoint_;
    ChoicePicker* model_;
    QPushButton* refresh_;
    SegmentedPicker* context_;
    ChoicePicker* splitAfter_;
    ChoicePicker* chunk_;
    QLabel* status_;
    PromptTextEdit* prompt_ = nullptr;
    std::optional<std::string> lastModel_;
    std::optional<std::int64_t> lastContext_;
};

}  // namespace corvane
