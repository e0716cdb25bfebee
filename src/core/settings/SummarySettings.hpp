#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

struct SummarySettings {
    bool enabled = false;
    std::string speakerContext;  // the user's notes on the speakers, added to the prompt
    std::int64_t retryCount = 3;
    std::int64_t timeoutSec = 120;
    std::vector<SummaryProviderConfiguration> providers;  // in priority order

    // The enabled entries, in list order.
    std::vector<SummaryProviderConfiguration> enabledProviders() const;
    // `speakerContext` without white space and line breaks at either end.
    std::string trimmedSpeakerContext() const;

    bool operator==(const SummarySettings&) const = default;
};

void to_json(nlohmann::json& j, const SummarySettings& settings);
void from_json(const nlohmann::json& j, SummarySettings& settings);

}  // namespace corvane
