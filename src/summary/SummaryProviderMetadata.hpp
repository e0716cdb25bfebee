#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/SummaryProvider.hpp"

namespace corvane {

// Which provider configuration produced a summary, as the summary file's "summary_provider"
// block records it. Each module fills the fields that mean something for its kind.
struct SummaryProviderMetadata {
    SummaryProvider type = SummaryProvider::openAICompatible;
    std::string title;
    std::string model;  // may be empty
    std::optional<std::string> apiURL;
    std::int64_t timeoutSec = 0;
    std::optional<std::int64_t> retryCount;
    std::optional<std::string> commandPreset;
    std::optional<std::string> commandLine;
    std::optional<std::int64_t> ollamaContextLength;
    std::optional<std::int64_t> ollamaChunkThreshold;
    std::optional<std::int64_t> ollamaChunkSize;

    bool operator==(const SummaryProviderMetadata&) const = default;
};

}  // namespace corvane
