#include <algorithm>

#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretWriteJournal.hpp"
#include "core/localization/Localized.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryProviderDiagnosticsService.hpp"
#include "summary/SummaryProviderModule.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {

std::vector<SummaryProviderConfiguration> DashboardViewModel::normalizedSummaryProviderConfigurations()
    const {
    std::vector<SummaryProviderConfiguration> entries;
    entries.reserve(settingsCopy_.summaryProviderEntries.size());
    for (const auto& entry : settingsCopy_.summaryProviderEntries) {
        entries.push_back(dependencies_->summaryProviderRegistry->normalize(entry));
    }
    return entries;
}

QFuture<AppSettings> DashboardViewModel::currentSummarySettings() const {
    SummarySettings summary;
    summary.enabled = settingsCopy_.summaryEnabled;
    summary.speakerContext = settingsCopy_.summarySpeakerContext;
    summary.providers = normalizedSummaryProviderConfigurations();
    std::shared_ptr<const DashboardDependencies> dependencies = dependencies_;
    const auto applied = [summary = std::move(summary)](AppSettings settings) {
        settings.summary.enabled = summary.enabled;
        settings.summary.speakerContext = summary.speakerContext;
        settings.summary.providers = summary.providers;
        return settings;
    };
    return dashboard::runLoad(applied(AppSettings{}), [dependencies, applied] {
        return applied(dependencies->appSettingsStore->load(*dependencies->loggingService));
    });
}

}  // namespace corvane

namespace corvane {

namespace {

const SummaryProviderModule* moduleOrNone(const SummaryProviderRegistry& registry, SummaryProvider provider) {
    try {
        return &registry.module(provider);
    } catch (const SummarizationError&) {
        return nullptr;
    }
}

}  // namespace

void DashboardViewModel::addSummaryProviderConfiguration(SummaryProvider provider) {
    const SummaryProviderRegistry& registry = *dependencies_->summaryProviderRegistry;
    auto& entries = settingsCopy_.summaryProviderEntries;
    const SummaryProviderModule* module = moduleOrNone(registry, provider);
    if (module && !module->allowsMultipleConfigurations()) {
        const auto existing = std::ranges::find(entries, provider, &SummaryProviderConfiguration::provider);
        if (existing != entries.end()) {
            selectedSummaryProviderConfigurationID_ = existing->id;
            emit settingsCopyChanged();
            return;
        }
    }
    SummaryProviderConfiguration entry;
    if (module) {
        entry = module->defaultConfiguration();
    } else {
        entry.provider = provider;
    }
    selectedSummaryProviderConfigurationID_ = entry.id;
    entries.push_back(std::move(entry));
    emit settingsCopyChanged();
}

bool DashboardViewModel::canAddSummaryProviderConfiguration(SummaryProvider provider) const {
    const SummaryProviderModule* module = moduleOrNone(*dependencies_->summaryProviderRegistry, provider);
    if (!module || module->allowsMultipleConfigurations()) return true;
    return std::ranges::find(settingsCopy_.summaryProviderEntries, provider,
                             &SummaryProviderConfiguration::provider) ==
           settingsCopy_.summaryProviderEntries.end();
}

void DashboardViewModel::removeSummaryProviderConfiguration(
    const SummaryProviderConfiguration& configuration) {
    auto& entries = settingsCopy_.summaryProviderEntries;
    if (entries.size() < 2) return;
    const std::string id = configuration.id;
    std::erase_if(entries, [&](const SummaryProviderConfiguration& entry) { return entry.id == id; });
    settingsCopy_.summaryProviderAPIKeys.erase(id);
    if (selectedSummaryProviderConfigurationID_ == id) {
        selectedSummaryProviderConfigurationID_ =
            entries.empty() ? std::nullopt : std::optional<std::string>(entries.front().id);
    }
    emit settingsCopyChanged();
}

void DashboardViewModel::moveSummaryProviderConfiguration(const SummaryProviderConfiguration& configuration,
                                                          int direction) {
    auto& entries = settingsCopy_.summaryProviderEntries;
    const auto found = std::ranges::find(entries, configuration.id, &SummaryProviderConfiguration::id);
    if (found == entries.end()) return;
    const auto index = static_cast<std::int64_t>(found - entries.begin());
    const std::int64_t target = index + direction;
    if (target < 0 || target >= static_cast<std::int64_t>(entries.size())) return;
    std::swap(entries[static_cast<std::size_t>(index)], entries[static_cast<std::size_t>(target)]);
    emit settingsCopyChanged();
}

void DashboardViewModel::selectSummaryProviderConfiguration(
    const SummaryProviderConfiguration& configuration) {
    selectedSummaryProviderConfigurationID_ = configuration.id;
    emit settingsCopyChanged();
}

std::optional<SummaryProviderConfiguration> DashboardViewModel::selectedSummaryProviderConfiguration() const {
    const auto& entries = settingsCopy_.summaryProviderEntries;
    if (entries.empty()) return std::nullopt;
    if (selectedSummaryProviderConfigurationID_) {
        const auto found = std::ranges::find(entries, *selectedSummaryProviderConfigurationID_,
                                             &SummaryProviderConfiguration::id);
        if (found != entries.end()) return *found;
    }
    return entries.front();
}

SummaryProvider DashboardViewModel::primarySummaryProvider() const {
    const auto& entries = settingsCopy_.summaryProviderEntries;
    const auto enabled = std::ranges::find(entries, true, &SummaryProviderConfiguration::enabled);
    if (enabled != entries.end()) return enabled->provider;
    return entries.empty() ? SummaryProvider::openAICompatible : entries.front().provider;
}

bool DashboardViewModel::isCheckingSummaryProvider(const SummaryProviderConfiguration& configuration) const {
    return checkingSummaryProviderIDs_.contains(configuration.id);
}

std::optional<SummaryProviderDiagnosticResult> DashboardViewModel::summaryProviderDiagnosticResult(
    const SummaryProviderConfiguration& configuration) const {
    const auto found = summaryProviderDiagnosticResults_.find(configuration.id);
    if (found == summaryProviderDiagnosticResults_.end()) return std::nullopt;
    return found->second;
}

void DashboardViewModel::checkSummaryProviderConfiguration(
    const SummaryProviderConfiguration& configuration) {
    const std::string id = configuration.id;
    if (checkingSummaryProviderIDs_.contains(id)) return;
    checkingSummaryProviderIDs_.insert(id);
    summaryProviderDiagnosticResults_[id] = {SummaryProviderDiagnosticResult::Status::warning,
                                             localized("Checking provider\u2026")};
    emit settingsCopyChanged();
    const auto found = settingsCopy_.summaryProviderAPIKeys.find(id);
    const std::string typedKey = found == settingsCopy_.summaryProviderAPIKeys.end() ? "" : found->second;
    const auto diagnostics = summaryProviderDiagnosticsService_;
    const std::uint64_t generation = generation_;
    currentSummarySettings()
        .then(this,
              [configuration, typedKey, diagnostics](const AppSettings& settings) {
                  return dashboard::runLoad(
                      SummaryProviderDiagnosticResult{SummaryProviderDiagnosticResult::Status::failure, ""},
                      [configuration, typedKey, diagnostics, settings] {
                          return diagnostics->diagnose(configuration, settings, typedKey);
                      });
              })
        .unwrap()
        .then(this, [this, id, generation](const SummaryProviderDiagnosticResult& result) {
            checkingSummaryProviderIDs_.erase(id);
            // A check dropped by closing the window leaves no answer behind.
            if (isCurrent(generation)) {
                summaryProviderDiagnosticResults_[id] = result;
            } else {
                summaryProviderDiagnosticResults_.erase(id);
            }
            emit settingsCopyChanged();
        });
}

std::vector<SummaryProviderConfiguration> DashboardViewModel::persistedSummaryProviderConfigurations(
    std::vector<SummaryProviderConfiguration> normalized, const std::map<std::string, std::string>& typedKeys,
    SecretWriteJournal& journal) {
    for (auto& entry : normalized) {
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const auto typed = typedKeys.find(entry.id);
        if (typed == typedKeys.end()) continue;
        const std::string key(trimmingWhitespaceAtEnds(typed->second));
        // A blank key keeps the stored reference and item.
        if (key.empty()) continue;
        const auto own = openAIAPIKeyKeychainRef(entry);
        const std::string reference =
            own && !own->empty() ? *own : "summary-provider-" + entry.id + "-api-key";
        journal.write(reference, key);
        setOpenAIAPIKeyKeychainRef(entry, reference);
    }
    return normalized;
}

}  // namespace corvane
