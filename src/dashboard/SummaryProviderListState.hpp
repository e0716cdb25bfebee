#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>

#include "summary/SummaryProviderDiagnosticResult.hpp"

namespace corvane {

// What the settings pages show beside the working copy's provider entries: the entry selected
// and the provider checks, each by entry id.
struct SummaryProviderListState {
    std::optional<std::string> selectedID;
    std::set<std::string> checkingIDs;
    std::map<std::string, SummaryProviderDiagnosticResult> results;
};

}  // namespace corvane
