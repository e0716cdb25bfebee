#pragma once

#include <string>

#include "core/settings/SummaryProviderConfiguration.hpp"
#include "views/settings/Binding.hpp"

namespace corvane {

// What a provider's settings view edits: the entry itself and its typed API key, both held by
// the dashboard until the settings are saved.
struct SummaryProviderSettingsViewContext {
    Binding<SummaryProviderConfiguration> configuration;
    Binding<std::string> apiKey;
};

}  // namespace corvane
