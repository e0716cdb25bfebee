#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/SecureRandom.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "core/settings/SummaryProvider.hpp"

namespace corvane {

// One stored summary provider entry; the settings keep a list of them in priority order.
// The kind's own settings live in the open payload; each provider's typed view of it is
// defined beside that provider's configuration in the summary folder.
struct SummaryProviderConfiguration {
    std::string id = makeLowercaseUUID();
    SummaryProvider provider = SummaryProvider::openAICompatible;
    bool enabled = true;
    ConfigurationPayload payload;

    bool operator==(const SummaryProviderConfiguration&) const = default;
};

void to_json(nlohmann::json& j, const SummaryProviderConfiguration& configuration);
void from_json(const nlohmann::json& j, SummaryProviderConfiguration& configuration);

}  // namespace corvane
