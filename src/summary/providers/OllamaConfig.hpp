#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

// Fixed facts of the local Ollama provider: the server is always the local one.
namespace OllamaDefaults {
// The server's base address; the endpoint addresses below are on it.
inline constexpr std::string_view baseURLString = "http://127.0.0.1:11434";
inline constexpr std::string_view chatURLString = "http://127.0.0.1:11434/api/chat";
inline constexpr std::string_view tagsURLString = "http://127.0.0.1:11434/api/tags";
inline constexpr std::string_view psURLString = "http://127.0.0.1:11434/api/ps";
inline constexpr std::string_view showURLString = "http://127.0.0.1:11434/api/show";
inline constexpr std::int64_t contextLength = 32768;
inline constexpr std::int64_t chunkThreshold = 16000;
inline constexpr std::int64_t chunkSize = 12000;
// "%lang%" is replaced by the summary language when the request is built.
extern const std::string_view prompt;
}  // namespace OllamaDefaults

// The payload of a "local_ollama" entry. Every member may be absent; a missing key stays
// absent on reading, and the effective values fill in the defaults where they are used.
struct OllamaConfig {
    std::optional<std::string> model = std::string();
    std::optional<std::string> prompt = std::string(OllamaDefaults::prompt);
    std::optional<std::int64_t> contextLength = OllamaDefaults::contextLength;
    std::optional<std::int64_t> chunkThreshold = OllamaDefaults::chunkThreshold;
    std::optional<std::int64_t> chunkSize = OllamaDefaults::chunkSize;

    // The stored prompt (untrimmed) unless it is absent or blank, else the default prompt.
    std::string effectivePrompt() const;
    // Stored values when present, else the defaults; never clamped here.
    std::int64_t effectiveContextLength() const {
        return contextLength.value_or(OllamaDefaults::contextLength);
    }
    std::int64_t effectiveChunkThreshold() const {
        return chunkThreshold.value_or(OllamaDefaults::chunkThreshold);
    }
    std::int64_t effectiveChunkSize() const { return chunkSize.value_or(OllamaDefaults::chunkSize); }

    bool operator==(const OllamaConfig&) const = default;
};

void to_json(nlohmann::json& j, const OllamaConfig& config);
void from_json(const nlohmann::json& j, OllamaConfig& config);

// The entry in the provider's canonical form: absent prompt and sizes take their defaults
// (a blank prompt and an absent model stay), and the entry becomes "local_ollama".
SummaryProviderConfiguration normalizeOllamaConfiguration(SummaryProviderConfiguration configuration);

// Typed view of an entry's payload: reads take the whole payload (the defaults when it does not
// read), every write replaces it whole and makes the entry "local_ollama".
SummaryProviderConfiguration ollamaProviderConfiguration();
OllamaConfig ollamaConfig(const SummaryProviderConfiguration& entry);
void setOllamaConfig(SummaryProviderConfiguration& entry, const OllamaConfig& config);
std::optional<std::string> ollamaModel(const SummaryProviderConfiguration& entry);
void setOllamaModel(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::optional<std::string> ollamaPrompt(const SummaryProviderConfiguration& entry);
void setOllamaPrompt(SummaryProviderConfiguration& entry, std::optional<std::string> value);
std::optional<std::int64_t> ollamaContextLength(const SummaryProviderConfiguration& entry);
void setOllamaContextLength(SummaryProviderConfiguration& entry, std::optional<std::int64_t> value);
std::optional<std::int64_t> ollamaChunkThreshold(const SummaryProviderConfiguration& entry);
void setOllamaChunkThreshold(SummaryProviderConfiguration& entry, std::optional<std::int64_t> value);
std::optional<std::int64_t> ollamaChunkSize(const SummaryProviderConfiguration& entry);
void setOllamaChunkSize(SummaryProviderConfiguration& entry, std::optional<std::int64_t> value);
std::string ollamaEffectiveAPIURLString(const SummaryProviderConfiguration& entry);
std::string ollamaEffectiveModel(const SummaryProviderConfiguration& entry);
std::string ollamaEffectivePrompt(const SummaryProviderConfiguration& entry);
std::int64_t ollamaEffectiveContextLength(const SummaryProviderConfiguration& entry);
std::int64_t ollamaEffectiveChunkThreshold(const SummaryProviderConfiguration& entry);
std::int64_t ollamaEffectiveChunkSize(const SummaryProviderConfiguration& entry);

}  // namespace corvane
