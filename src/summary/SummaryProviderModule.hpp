#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/settings/AppSettings.hpp"
#include "core/settings/SummaryProviderConfiguration.hpp"
#include "summary/SummaryProviderDiagnostics.hpp"
#include "summary/SummaryProviderMetadata.hpp"
#include "summary/SummaryProviderRunner.hpp"

namespace corvane {

// One kind of summary provider: its identity and defaults, and the factories of its runner and
// health check. Modules hold only constants and are shared freely between threads.
class SummaryProviderModule {
  public:
    virtual ~SummaryProviderModule() = default;

    virtual SummaryProvider id() const = 0;
    virtual std::string title() const = 0;
    // The name of the symbol shown beside the title; the interface maps it to an icon.
    virtual std::string systemImage() const = 0;
    virtual bool allowsMultipleConfigurations() const = 0;
    // A new entry of this kind with the default payload.
    virtual SummaryProviderConfiguration defaultConfiguration() const = 0;
    // The entry's payload in the module's canonical form.
    virtual SummaryProviderConfiguration normalize(SummaryProviderConfiguration configuration) const {
        return configuration;
    }
    virtual std::unique_ptr<SummaryProviderRunner> makeRunner(
        const SummaryProviderRuntimeContext& context) const = 0;
    virtual std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext& context) const = 0;
    // The "summary_provider" block of the summary file for this entry.
    virtual SummaryProviderMetadata metadata(const SummaryProviderConfiguration& configuration,
                                             const AppSettings& settings) const = 0;
    // An extra application-log line before the runner starts, if the kind has one.
    virtual std::optional<std::string> runtimeLogMessage(
        const SummaryProviderConfiguration& /*configuration*/,
        const std::optional<std::filesystem::path>& /*workingDirectory*/,
        const std::optional<std::filesystem::path>& /*transcriptURL*/) const {
        return std::nullopt;
    }
};

}  // namespace corvane
