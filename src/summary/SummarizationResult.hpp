#pragma once
#include <string>

#include "summary/SummaryProviderMetadata.hpp"

namespace corvane {

// A summary as the provider returned it, with the description of the configuration that made it.
struct SummarizationResult {
    std::string summary;
    SummaryProviderMetadata provider;

    bool operator==(const SummarizationResult&) const = default;
};

}  // namespace corvane
