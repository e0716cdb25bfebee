#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/SummaryProviderConfiguration.hpp"
#include "summary/providers/OllamaModelDiscoveryService.hpp"

namespace corvane {

// The Ollama settings view's state: the installed models and what the server says about
// context lengths. Asks on a worker thread and lands its answers on the GUI thread; nothing is
// retried or cancelled, and a late answer simply sets its text.
class OllamaSettingsViewModel : public QObject {
    Q_OBJECT

  public:
    explicit OllamaSettingsViewModel(
        std::shared_ptr<const OllamaModelDiscoveryService> modelDiscoveryService = nullptr,
        QObject* parent = nullptr);

    const std::vector<OllamaModel>& models() const { return models_; }
    bool isLoadingModels() const { return isLoadingModels_; }
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    const std::optional<std::string>& contextMessage() const { return contextMessage_; }

    // Lists the models; when `selectedModel` (trimmed) is not one of them, hands the first
    // name to `applyFallbackModel`.
    void refreshModels(const std::string& selectedModel,
                       std::function<void(const std::string&)> applyFallbackModel);
    // Reports the requested, running, maximum and Modelfile context lengths of the entry's model.
    void refreshContextInfo(const SummaryProviderConfiguration& configuration);

    static std::string contextSummary(const OllamaModelDiscoveryService::ContextInfo& info,
                                      std::int64_t requestedContextLength);
    // 32768 gives "32k", 16000 gives "16000".
    static std::string formatContextLength(std::int64_t length);

  signals:
    void changed();

  private:
    std::shared_ptr<const OllamaModelDiscoveryService> service_;
    std::vector<OllamaModel> models_;
    bool isLoadingModels_ = false;
    std::optional<std::string> statusMessage_;
    std::optional<std::string> contextMessage_;
};

}  // namespace corvane
