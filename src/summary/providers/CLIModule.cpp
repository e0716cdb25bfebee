/*
 * Connects the command-line summary provider to the application's provider interfaces: default and
 * repaired settings, runners, metadata, a launch log line and a health check. CLIModule holds just
 * the shell path and hands it to the runner and the diagnostics it makes; the configuration is
 * passed in with each call. The health check sends a tiny transcript through the same
 * CLISummaryProvider path as a real summary, then judges the answer. Failures of that run are
 * translated into diagnostic errors by throwDiagnosticError.
 */
#include "summary/providers/CLIModule.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/Regex.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryProviderDiagnosticError.hpp"
#include "summary/SummaryProviderDiagnosticSupport.hpp"
#include "summary/providers/CLIConfig.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using DiagnosticKind = SummaryProviderDiagnosticError::Kind;

// The translated text with its first "%d" and then its first "%@" filled in.
std::string format(const char* english, const std::string& number, std::string_view text = {}) {
    // The number goes in before the text, so a "%d" inside a command's own output is left alone.
    // "CLI exited with %d: %@" with 127 and "not found" becomes "CLI exited with 127: not found"
    // when untranslated. A translation that lacks a placeholder simply omits that value.
    std::string out = localized(english);
    if (const auto at = out.find("%d"); at != std::string::npos) out.replace(at, 2, number);
    if (const auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, text);
    return out;
}

// Removes the check's folder on every way out.
struct ScopedFolder {
    fs::path path;
    ~ScopedFolder() {
        // The error_code overload reports a failed removal here instead of throwing
        // filesystem_error, which would end the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

CLIModule::CLIModule(fs::path shell) : shell_(std::move(shell)) {}

SummaryProviderConfiguration CLIModule::defaultConfiguration() const {
    return cliProviderConfiguration();
}

// Fills an absent prompt and an empty preset, then writes the payload back whole. A prompt that is
// present but blank is kept, since effectivePrompt already reads it as the default.
SummaryProviderConfiguration CLIModule::normalize(SummaryProviderConfiguration configuration) const {
    auto config = cliConfig(configuration);
    if (!config.prompt) config.prompt = std::string(CLIDefaults::prompt);
    if (config.commandPreset.empty()) config.commandPreset = std::string(CLIDefaults::preset);
    setCLIConfig(configuration, config);
    return configuration;
}

std::unique_ptr<SummaryProviderRunner> CLIModule::makeRunner(const SummaryProviderRuntimeContext&) const {
    return std::make_unique<CLISummaryProvider>(shell_);
}

std::unique_ptr<SummaryProviderDiagnostics> CLIModule::makeDiagnostics(
    const SummaryProviderDiagnosticsContext&) const {
    return std::make_unique<CLIDiagnostics>(shell_);
}

// Resolving the command can start lookup processes, so this is more than a copy of settings. The
// timeout has the same floor of one second that summarize applies, and the preset is recorded even
// when the user's own command line overrides it.
SummaryProviderMetadata CLIModule::metadata(const SummaryProviderConfiguration& configuration,
                                            const AppSettings& settings) const {
    return {.type = configuration.provider,
            .title = title(),
            .model = cliEffectiveModel(configuration),
            .timeoutSec = std::max<std::int64_t>(1, settings.summary.timeoutSec),
            .commandPreset = cliCommandPreset(configuration),
            .commandLine = CLISummaryProvider::redactedCommand(
                CLISummaryProvider::resolvedCommand(configuration, shell_))};
}

std::optional<std::string> CLIModule::runtimeLogMessage(const SummaryProviderConfiguration& configuration,
                                                        const std::optional<fs::path>& workingDirectory,
                                                        const std::optional<fs::path>& transcriptURL) const {
    // Checked first, so without both paths no executable lookup is made.
    if (!workingDirectory || !transcriptURL) return std::nullopt;
    return "Summary CLI launch: command=" +
           CLISummaryProvider::redactedCommand(CLISummaryProvider::resolvedCommand(configuration, shell_)) +
           ", cwd=" + workingDirectory->string() + ", transcript=" + transcriptURL->string();
}

CLIDiagnostics::CLIDiagnostics(fs::path shell) : shell_(std::move(shell)) {}

SummaryProviderDiagnosticResult CLIDiagnostics::diagnose(const SummaryProviderConfiguration& configuration,
                                                         const AppSettings& settings,
                                                         const std::string& /*openAIAPIKey*/) {
    // Comes before the folder is made and the command is run.
    SummaryProviderDiagnosticSupport::validateCommand(
        CLISummaryProvider::resolvedCommand(configuration, shell_));
    // A copy: the health check's prompt replaces the user's here, while the preset and command
    // line under test stay the same.
    auto checked = configuration;
    setCLIPrompt(checked, "This is an Corvane CLI provider health check.\nReturn only OK.");

    const fs::path folder = fs::temp_directory_path() / ("corvane-summary-diagnostic-" + makeUppercaseUUID());
    createPrivateDirectories(folder);
    // Declared before the file is written and the command runs, so an exception from either still
    // removes the folder.
    ScopedFolder cleanup{folder};
    const std::string transcript = "Corvane diagnostic transcript. The correct response is OK.";
    const fs::path transcriptURL = folder / "transcript.txt";
    writeFileAtomically(transcriptURL, transcript);

    std::string summary;
    try {
        // Runs with the user's own timeout from the settings. Exceptions other than
        // SummarizationError, such as a cancellation, pass through untranslated.
        summary = CLISummaryProvider(shell_).summarize(transcript, settings, checked, folder, transcriptURL);
    } catch (const SummarizationError& error) {
        throwDiagnosticError(error);
    }
    // Colour codes are not white space, so an answer made of them alone gets past summarize's
    // empty check and is found empty only here.
    const std::string answer(Unicode::trimWhitespace(CLISummaryProvider::colourStripped(summary)));
    if (answer.empty())
        throw SummaryProviderDiagnosticError(DiagnosticKind::invalidResponse,
                                             localized("CLI finished but returned an empty response."));
    // A word of its own: "broken" or "token expired" are not an OK.
    static const Regex ok("\\bOK\\b", {.caseless = true});
    // Text around the word is allowed: "ok." and "Status: OK" both pass.
    if (!ok.search(answer))
        throw SummaryProviderDiagnosticError(
            DiagnosticKind::invalidResponse,
            localized("CLI finished but did not return the expected OK response."));
    return {SummaryProviderDiagnosticResult::Status::success,
            localized("CLI OK. Command executed and returned OK.")};
}

// Messages that already explain themselves are passed on; a failed exit, a timeout and an empty
// summary get a text of their own. Kinds without a case here, such as cliOutputTooLarge, are
// reported as a general CLI error.
void CLIDiagnostics::throwDiagnosticError(const SummarizationError& error) {
    using Kind = SummarizationError::Kind;
    switch (error.kind()) {
        case Kind::missingConfiguration:
            throw SummaryProviderDiagnosticError(DiagnosticKind::invalidConfiguration, error.message());
        case Kind::cliFailed: {
            // Some programs explain a failure on standard output, so that is used when the error
            // stream is empty.
            const auto detail =
                error.cliStandardError().empty() ? error.cliStandardOutput() : error.cliStandardError();
            throw SummaryProviderDiagnosticError(
                DiagnosticKind::cli,
                format("CLI exited with %d: %@", std::to_string(error.exitCode().value_or(0)),
                       detail.empty() ? "<empty>" : detail));
        }
        case Kind::cliTimeout:
            throw SummaryProviderDiagnosticError(DiagnosticKind::timeout,
                                                 format("CLI check timed out after %d seconds.",
                                                        std::to_string(error.timeoutSeconds().value_or(0))));
        case Kind::emptySummary:
            throw SummaryProviderDiagnosticError(DiagnosticKind::invalidResponse,
                                                 localized("CLI finished but returned an empty response."));
        default:
            throw SummaryProviderDiagnosticError(DiagnosticKind::cli, error.message());
    }
}

}  // namespace corvane
