#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

namespace CLIDefaults {
inline constexpr std::string_view preset = "codex";
// The assistants' user prompt; "%lang%" is replaced by the summary language.
extern const std::string_view prompt;
}  // namespace CLIDefaults

// The payload of a "cli" entry: a preset ("claude", "codex", "opencode") or, when
// `commandLine` is not blank, the user's own command, which then wins over any preset.
struct CLIConfig {
    std::optional<std::string> prompt = std::string(CLIDefaults::prompt);
    std::string commandPreset = std::string(CLIDefaults::preset);
    std::string commandLine;

    // The stored prompt (untrimmed) unless it is absent or blank, else the default prompt.
    std::string effectivePrompt() const;

    bool operator==(const CLIConfig&) const = default;
};

void to_json(nlohmann::json& j, const CLIConfig& config);
// "commandPreset" and "commandLine" are required, so a partial payload gives the default whole.
void from_json(const nlohmann::json& j, CLIConfig& config);

// Typed view of an entry's payload: reads take the whole payload (the defaults when it does not
// read), every write replaces it whole and makes the entry "cli".
SummaryProviderConfiguration cliProviderConfiguration(std::string preset = "codex",
                                                      std::string commandLine = "");
CLIConfig cliConfig(const SummaryProviderConfiguration& entry);
void setCLIConfig(SummaryProviderConfiguration& entry, const CLIConfig& config);
std::optional<std::string> cliPrompt(const SummaryProviderConfiguration& entry);
void setCLIPrompt(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::string cliCommandPreset(const SummaryProviderConfiguration& entry);
void setCLICommandPreset(SummaryProviderConfiguration& entry, std::string value);
std::string cliCommandLine(const SummaryProviderConfiguration& entry);
void setCLICommandLine(SummaryProviderConfiguration& entry, std::string value);
std::string cliEffectivePrompt(const SummaryProviderConfiguration& entry);
// The assistant picks its own model; there is no setting for it.
inline std::string cliEffectiveModel(const SummaryProviderConfiguration&) {
    return {};
}

}  // namespace corvane
