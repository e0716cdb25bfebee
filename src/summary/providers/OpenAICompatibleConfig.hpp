#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

namespace OpenAICompatibleDefaults {
// "%lang%" is replaced by the summary language when the request is built.
extern const std::string_view prompt;
}  // namespace OpenAICompatibleDefaults

// The payload of an "openai_compatible" entry. The API key lives in the secret store under
// `apiKeyKeychainRef`; `apiKey` only carries a key inside a settings value on its way there.
struct OpenAICompatibleConfig {
    std::optional<std::string> apiURL;  // the full chat-completions endpoint
    std::string apiKey;
    std::optional<std::string> apiKeyKeychainRef;
    std::optional<std::string> model;
    std::optional<std::string> prompt = std::string(OpenAICompatibleDefaults::prompt);

    // The stored prompt unless it is absent or blank, else the default prompt.
    std::string effectivePrompt() const;

    bool operator==(const OpenAICompatibleConfig&) const = default;
};

void to_json(nlohmann::json& j, const OpenAICompatibleConfig& config);
// "apiKey" is required; an absent optional member stays absent (no default is filled in).
void from_json(const nlohmann::json& j, OpenAICompatibleConfig& config);

// The entry in the provider's canonical form: an absent prompt becomes the default prompt
// (a blank one stays), the provider becomes "openai_compatible", an unreadable payload the
// default payload.
SummaryProviderConfiguration normalizeOpenAICompatibleConfiguration(
    SummaryProviderConfiguration configuration);

// Typed view of an entry's payload: reads take the whole payload (the defaults when it does not
// read), every write replaces it whole and makes the entry "openai_compatible".
SummaryProviderConfiguration openAIProviderConfiguration();
OpenAICompatibleConfig openAICompatibleConfig(const SummaryProviderConfiguration& entry);
void setOpenAICompatibleConfig(SummaryProviderConfiguration& entry, const OpenAICompatibleConfig& config);
std::optional<std::string> openAIAPIURL(const SummaryProviderConfiguration& entry);
void setOpenAIAPIURL(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::string openAIAPIKey(const SummaryProviderConfiguration& entry);
void setOpenAIAPIKey(SummaryProviderConfiguration& entry, std::string value);
std::optional<std::string> openAIAPIKeyKeychainRef(const SummaryProviderConfiguration& entry);
void setOpenAIAPIKeyKeychainRef(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::optional<std::string> openAIModel(const SummaryProviderConfiguration& entry);
void setOpenAIModel(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::optional<std::string> openAIPrompt(const SummaryProviderConfiguration& entry);
void setOpenAIPrompt(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::string openAIEffectiveAPIURLString(const SummaryProviderConfiguration& entry);
std::string openAIEffectiveModel(const SummaryProviderConfiguration& entry);
std::string openAIEffectivePrompt(const SummaryProviderConfiguration& entry);

}  // namespace corvane
