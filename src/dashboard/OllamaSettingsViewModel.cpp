/*
 * Asks Ollama which models are installed and what context lengths apply, and keeps the answers as
 * state the settings pane can read. Both refreshes take one path: they set an interim state and
 * emit changed(), call the service on the global thread pool through attempt(), then store the
 * outcome at the settling point and emit changed() again. The workers hold only the shared service
 * and copied values, so they touch no member of the view model.
 */
#include "dashboard/OllamaSettingsViewModel.hpp"

#include <QFuture>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <variant>

#include "core/common/UnicodeText.hpp"
#include "core/localization/Localized.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OllamaModelDiscoveryService.hpp"

namespace corvane {

namespace {

// What a worker brings back: the answer, or the error's description.
template <typename T>
using Outcome = std::variant<T, std::string>;

// Turns a thrown standard exception into the string alternative, so the continuation gets errors
// as values. T appears only in the return type, so callers must name it.
template <typename T, typename Work>
Outcome<T> attempt(Work&& work) {
    try {
        return work();
    } catch (const OllamaModelDiscoveryError& error) {
        return error.localizedDescription();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// Puts each argument in place of the next "%@". The search resumes after the inserted text, so a
// "%@" inside an argument is left as it is. Spare arguments are dropped and spare placeholders
// stay.
std::string fill(std::string text, const std::vector<std::string>& arguments) {
    std::size_t from = 0;
    for (const auto& argument : arguments) {
        const auto at = text.find("%@", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

}  // namespace

// A null service is replaced by a default one, so the workers can call service_ unchecked.
OllamaSettingsViewModel::OllamaSettingsViewModel(std::shared_ptr<const OllamaModelDiscoveryService> service,
                                                 QObject* parent)
    : QObject(parent),
      service_(service ? std::move(service) : std::make_shared<const OllamaModelDiscoveryService>()) {}

void OllamaSettingsViewModel::refreshModels(const std::string& selectedModel,
                                            std::function<void(const std::string&)> applyFallbackModel) {
    statusMessage_.reset();
    isLoadingModels_ = true;
    emit changed();
    // The pane that owns this may be rebuilt while an answer is on its way, and Qt asserts on a
    // continuation whose context is gone: the answer lands on the lasting settling point and is
    // dropped there when this is no more.
    dashboard::run(QThreadPool::globalInstance(),
                   [service = service_] {
                       return attempt<std::vector<std::string>>([&] { return service->fetchModels(); });
                   })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), selected = std::string(trimmingWhitespaceAtEnds(selectedModel)),
               apply = std::move(applyFallbackModel)](Outcome<std::vector<std::string>> outcome) {
                  if (!alive) return;
                  if (auto* names = std::get_if<std::vector<std::string>>(&outcome)) {
                      models_.clear();
                      for (const auto& name : *names) models_.push_back({name, name});
                      const bool installed =
                          std::find(names->begin(), names->end(), selected) != names->end();
                      // With "a" and "b" installed and "c" selected, "a" is applied; with none
                      // installed the selection stays. The callback runs before the loading flag
                      // is cleared and changed() is emitted, but already sees the new models_.
                      if ((selected.empty() || !installed) && !names->empty() && apply) apply(names->front());
                      isLoadingModels_ = false;
                      statusMessage_.reset();
                  } else {
                      models_.clear();
                      isLoadingModels_ = false;
                      statusMessage_ = std::get<std::string>(outcome);
                      // Lengths from an earlier answer would otherwise stand beside the listing
                      // error.
                      contextMessage_.reset();
                  }
                  emit changed();
              });
}

void OllamaSettingsViewModel::refreshContextInfo(const SummaryProviderConfiguration& configuration) {
    const std::string model(trimmingWhitespaceAtEnds(ollamaEffectiveModel(configuration)));
    if (model.empty()) {
        contextMessage_.reset();
        emit changed();
        return;
    }
    // Captured by value below, so the answer is shown against the length configured when it was
    // asked for.
    const std::int64_t requested = ollamaContextLength(configuration).value_or(OllamaDefaults::contextLength);
    contextMessage_ = localized("Detecting Ollama context...");
    emit changed();
    dashboard::run(QThreadPool::globalInstance(),
                   [service = service_, model] {
                       return attempt<OllamaModelDiscoveryService::ContextInfo>(
                           [&] { return service->fetchContextInfo(model); });
                   })
        .then(dashboard::settlingPoint(), [this, alive = QPointer(this), requested](
                                              Outcome<OllamaModelDiscoveryService::ContextInfo> outcome) {
            if (!alive) return;
            if (auto* info = std::get_if<OllamaModelDiscoveryService::ContextInfo>(&outcome))
                contextMessage_ = contextSummary(*info, requested);
            else
                contextMessage_ =
                    localized("Could not detect Ollama context: %@", std::get<std::string>(outcome));
            emit changed();
        });
}

// The arguments must keep the order of the placeholders. Requested 32768, nothing running, maximum
// 131072 and num_ctx 16000 read in English "Requested: 32k. Current Ollama: not loaded. Model max:
// 128k. Modelfile num_ctx: 16000."
std::string OllamaSettingsViewModel::contextSummary(const OllamaModelDiscoveryService::ContextInfo& info,
                                                    std::int64_t requestedContextLength) {
    const auto lengthOr = [](const std::optional<std::int64_t>& length, const char* missing) {
        return length ? formatContextLength(*length) : localized(missing);
    };
    return fill(
        localized("Requested: %@. Current Ollama: %@. Model max: %@. Modelfile num_ctx: %@."),
        {formatContextLength(requestedContextLength), lengthOr(info.runningContextLength, "not loaded"),
         lengthOr(info.modelMaxContextLength, "unknown"), lengthOr(info.modelfileContextLength, "not set")});
}

std::string OllamaSettingsViewModel::formatContextLength(std::int64_t length) {
    // Only exact multiples are shortened, so nothing is rounded: 1536 stays "1536".
    if (length % 1024 == 0) return std::to_string(length / 1024) + "k";
    return std::to_string(length);
}

}  // namespace corvane
