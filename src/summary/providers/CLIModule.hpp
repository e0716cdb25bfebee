#pragma once
#include <filesystem>
#include <string>

#include "summary/SummaryProviderModule.hpp"
#include "summary/providers/CLISummaryProvider.hpp"

namespace corvane {

// The "cli" kind: an assistant program run through the user's login shell.
class CLIModule final : public SummaryProviderModule {
  public:
    // Users get their login shell; tests choose the shell.
    explicit CLIModule(std::filesystem::path shell = CLISummaryProvider::loginShell());

    SummaryProvider id() const override { return SummaryProvider::commandLine; }
    std::string title() const override { return "CLI"; }
    std::string systemImage() const override { return "terminal"; }
    bool allowsMultipleConfigurations() const override { return true; }
    SummaryProviderConfiguration defaultConfiguration() const override;
    SummaryProviderConfiguration normalize(SummaryProviderConfiguration configuration) const override;
    std::unique_ptr<SummaryProviderRunner> makeRunner(
        const SummaryProviderRuntimeContext& context) const override;
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext& context) const override;
    // The command is recorded with its secrets hidden.
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration& configuration,
                                     const AppSettings& settings) const override;
    std::optional<std::string> runtimeLogMessage(
        const SummaryProviderConfiguration& configuration,
        const std::optional<std::filesystem::path>& workingDirectory,
        const std::optional<std::filesystem::path>& transcriptURL) const override;

  private:
    std::filesystem::path shell_;
};

// The health check: runs the configured command once on a tiny transcript and expects "OK".
class CLIDiagnostics final : public SummaryProviderDiagnostics {
  public:
    explicit CLIDiagnostics(std::filesystem::path shell = CLISummaryProvider::loginShell());

    SummaryProviderDiagnosticResult diagnose(const SummaryProviderConfiguration& configuration,
                                             const AppSettings& settings,
                                             const std::string& openAIAPIKey) override;
    // Throws the SummaryProviderDiagnosticError that stands for a failed run.
    [[noreturn]] static void throwDiagnosticError(const class SummarizationError& error);

  private:
    std::filesystem::path shell_;
};

}  // namespace corvane
