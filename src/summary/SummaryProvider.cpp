/*
 * Maps each summary provider kind to its stored text and back, for plain strings and for JSON. The
 * names are written once, in toString; parsing compares against its results, so the two directions
 * agree.
 */
#include "summary/SummaryProvider.hpp"

#include <string>

#include "core/common/JsonRead.hpp"

namespace corvane {

std::string_view toString(SummaryProvider provider) {
    switch (provider) {
        case SummaryProvider::openAICompatible:
            return "openai_compatible";
        case SummaryProvider::localOllama:
            return "local_ollama";
        case SummaryProvider::commandLine:
            return "cli";
    }
    // Reached for a value outside the named enumerators.
    return "openai_compatible";
}

std::optional<SummaryProvider> summaryProviderFromString(std::string_view text) {
    // The match is exact, so "CLI" finds nothing. A kind absent from allSummaryProviders could be
    // written but not read back.
    for (const auto provider : allSummaryProviders)
        if (toString(provider) == text) return provider;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const SummaryProvider& provider) {
    j = std::string(toString(provider));
}

void from_json(const nlohmann::json& j, SummaryProvider& provider) {
    const auto text = json_read::readValue<std::string>(j);
    const auto parsed = summaryProviderFromString(text);
    // Throwing before the assignment leaves the caller's value untouched.
    if (!parsed) throw JsonDecodeError("unknown summary provider \"" + text + "\"");
    provider = *parsed;
}

}  // namespace corvane
