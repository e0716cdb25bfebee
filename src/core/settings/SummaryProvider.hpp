#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace corvane {

// The kind of a summary provider; its text is the stored and transmitted form.
enum class SummaryProvider { openAICompatible, localOllama, commandLine };

inline constexpr std::array<SummaryProvider, 3> allSummaryProviders{
    SummaryProvider::openAICompatible, SummaryProvider::localOllama, SummaryProvider::commandLine};

std::string_view toString(SummaryProvider provider);
// Exact, case-sensitive match of the text value.
std::optional<SummaryProvider> summaryProviderFromString(std::string_view text);

void to_json(nlohmann::json& j, const SummaryProvider& provider);
void from_json(const nlohmann::json& j, SummaryProvider& provider);

}  // namespace corvane
