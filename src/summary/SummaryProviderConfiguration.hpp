#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/common/SecureRandom.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "summary/SummaryProvider.hpp"

namespace corvane {

struct OpenAICompatibleConfig;
struct OllamaConfig;
struct CLIConfig;

// One stored summary provider entry; the settings keep a list of them in priority order.
// The kind's own settings live in the open payload; the typed views below read it whole and
// write it whole (each is defined beside its provider's configuration).
struct SummaryProviderConfiguration {
    std::string id = makeLowercaseUUID();
    SummaryProvider provider = SummaryProvider::openAICompatible;
    bool enabled = true;
    ConfigurationPayload payload;

    bool operator==(const SummaryProviderConfiguration&) const = default;

    // OpenAI-compatible chat completions. Every setter also makes the entry "openai_compatible".
    static SummaryProviderConfiguration openAI();
    OpenAICompatibleConfig openAICompatibleConfig() const;
    void setOpenAICompatibleConfig(const OpenAICompatibleConfig& config);
    std::optional<std::string> openAIAPIURL() const;
    void setOpenAIAPIURL(std::optional<std::string> value);
    std::string openAIAPIKey() const;
    void setOpenAIAPIKey(std::string value);
    std::optional<std::string> openAIAPIKeyKeychainRef() const;
    void setOpenAIAPIKeyKeychainRef(std::optional<std::string> value);
    std::optional<std::string> openAIModel() const;
    void setOpenAIModel(std::optional<std::string> value);
    std::optional<std::string> openAIPrompt() const;
    void setOpenAIPrompt(std::optional<std::string> value);
    std::string openAIEffectiveAPIURLString() const;
    std::string openAIEffectiveModel() const;
    std::string openAIEffectivePrompt() const;

    // Local Ollama. Every setter also makes the entry "local_ollama".
    static SummaryProviderConfiguration ollama();
    OllamaConfig ollamaConfig() const;
    void setOllamaConfig(const OllamaConfig& config);
    std::optional<std::string> ollamaModel() const;
    void setOllamaModel(std::optional<std::string> value);
    std::optional<std::string> ollamaPrompt() const;
    void setOllamaPrompt(std::optional<std::string> value);
    std::optional<std::int64_t> ollamaContextLength() const;
    void setOllamaContextLength(std::optional<std::int64_t> value);
    std::optional<std::int64_t> ollamaChunkThreshold() const;
    void setOllamaChunkThreshold(std::optional<std::int64_t> value);
    std::optional<std::int64_t> ollamaChunkSize() const;
    void setOllamaChunkSize(std::optional<std::int64_t> value);
    std::string ollamaEffectiveAPIURLString() const;
    std::string ollamaEffectiveModel() const;
    std::string ollamaEffectivePrompt() const;
    std::int64_t ollamaEffectiveContextLength() const;
    std::int64_t ollamaEffectiveChunkThreshold() const;
    std::int64_t ollamaEffectiveChunkSize() const;

    // Command-line assistant. Every setter also makes the entry "cli".
    static SummaryProviderConfiguration cli(std::string preset = "codex", std::string commandLine = "");
    CLIConfig cliConfig() const;
    void setCLIConfig(const CLIConfig& config);
    std::optional<std::string> cliPrompt() const;
    void setCLIPrompt(std::optional<std::string> value);
    std::string cliCommandPreset() const;
    void setCLICommandPreset(std::string value);
    std::string cliCommandLine() const;
    void setCLICommandLine(std::string value);
    std::string cliEffectivePrompt() const;
    // The assistant picks its own model; there is no setting for it.
    std::string cliEffectiveModel() const { return {}; }
};

void to_json(nlohmann::json& j, const SummaryProviderConfiguration& configuration);
void from_json(const nlohmann::json& j, SummaryProviderConfiguration& configuration);

}  // namespace corvane
