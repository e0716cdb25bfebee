#pragma once
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "core/settings/SummaryProviderConfiguration.hpp"
#include "summary/SummaryProviderRunner.hpp"

namespace corvane {

// The "cli" runner: hands the prompt to an assistant program (a preset or the user's own
// command) run through the user's login shell, and takes its answer as the summary.
class CLISummaryProvider final : public SummaryProviderRunner {
  public:
    // `shell` runs the command with "-lc"; tests choose it, users get their login shell.
    explicit CLISummaryProvider(std::filesystem::path shell = loginShell());

    SummaryProvider provider() const override { return SummaryProvider::commandLine; }
    std::string summarize(const SummaryProviderInput& input) override;
    std::string summarize(const std::string& transcript, const AppSettings& settings,
                          const SummaryProviderConfiguration& configuration,
                          const std::filesystem::path& workingDirectory,
                          const std::filesystem::path& transcriptURL, std::stop_token stop = {});

    struct Output {
        std::string standardOutput;
        std::string standardError;
    };
    // One child to its end. Throws SummarizationError (time-out, non-zero status),
    // CancellationError when `stop` is requested (the child is stopped first), and file-system
    // or launch errors unchanged. Temporary files are gone whichever way it ends.
    Output run(const std::string& command, const std::string& stdinText,
               const std::filesystem::path& workingDirectory, double timeout,
               const std::filesystem::path& transcriptURL, bool restrictedOpencode,
               std::stop_token stop = {}) const;

    static std::string promptInput(const std::string& transcript, const AppSettings& settings,
                                   const SummaryProviderConfiguration& configuration,
                                   const std::filesystem::path& transcriptURL);

    // --- command building ---------------------------------------------------------------
    // The user's shell from the password database; /bin/sh when it names none.
    static std::filesystem::path loginShell();
    // The exact text the shell runs; empty for an unknown preset without a command line.
    static std::string resolvedCommand(const SummaryProviderConfiguration& configuration,
                                       const std::filesystem::path& shell = loginShell());
    static bool usesKnownPreset(const SummaryProviderConfiguration& configuration);
    static bool usesCodexPreset(const SummaryProviderConfiguration& configuration);
    static bool requiresRestrictedOpencodeDirectory(const SummaryProviderConfiguration& configuration);
    // A new folder holding the agent file that denies the opencode assistant every tool.
    // Throws std::filesystem::filesystem_error.
    static std::filesystem::path makeRestrictedOpencodeDirectory();
    // Removes the folders that runs of a crashed instance left in the runtime and temporary
    // folders (the prompt holds the whole transcript); those of runs still going on, in this
    // or another instance, stay. Returns how many went.
    static std::size_t removeLeftoverRunFolders();
    static std::string commandWithResolvedExecutable(std::string_view command,
                                                     const std::filesystem::path& shell = loginShell());
    static std::optional<std::string> resolvedExecutable(const std::string& name,
                                                         const std::filesystem::path& shell = loginShell());
    static std::optional<std::string> executablePathFromEnvironment(const std::string& name);
    static std::optional<std::string> executablePathFromCommonLocations(const std::string& name);
    static std::optional<std::string> executablePathFromLoginShell(const std::string& name,
                                                                   const std::filesystem::path& shell);
    // Single-quoted unless every character is one the shell takes literally.
    static std::string shellQuoted(std::string_view text);
    // The command as it may be recorded: values of leading NAME=value words and of options
    // whose names mention a key or token replaced by "***".
    static std::string redactedCommand(std::string_view command);

    // --- reading the answer ---------------------------------------------------------------
    // Without terminal colour sequences (ESC [ digits/semicolons m).
    static std::string colourStripped(std::string_view text);
    static std::optional<std::string> codexJSONSummary(std::string_view standardOutput);
    static std::optional<std::string> opencodeErrorMessage(std::string_view text);
    static std::optional<std::string> opencodeJSONErrorMessage(std::string_view text);
    static std::optional<std::string> opencodeSummary(std::string_view standardOutput);

    // What a file looked like, so a run can tell whether it wrote it.
    struct FileState {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileState& other) const;
    };
    static FileState fileState(const std::filesystem::path& path);
    // The summary from a finished run's output, or "summary.md" when the run wrote it.
    // Throws SummarizationError (an opencode failure report, nothing usable).
    static std::string selectSummary(const Output& output, const SummaryProviderConfiguration& configuration,
                                     const std::filesystem::path& workingDirectory,
                                     const std::filesystem::path& transcriptURL, const std::string& command,
                                     const FileState& summaryFileBefore);

  private:
    std::filesystem::path shell_;
};

}  // namespace corvane
