#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "summary/SummaryProviderConfiguration.hpp"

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

}  // namespace corvane
