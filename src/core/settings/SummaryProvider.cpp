/*
 * Converts the kind of a summary provider to and from its text, for plain strings and for JSON,
 * with one table behind both directions.
 */
#include "core/settings/SummaryProvider.hpp"

#include "core/common/EnumText.hpp"

namespace corvane {
namespace {

// Saved settings hold these texts: changing one stops entries stored under it from being
// recognized.
constexpr enum_text::Table<SummaryProvider, 3> kTexts{
    {{SummaryProvider::openAICompatible, "openai_compatible"},
     {SummaryProvider::localOllama, "local_ollama"},
     {SummaryProvider::commandLine, "cli"}}};

}  // namespace

std::string_view toString(SummaryProvider value) {
    return enum_text::toText(kTexts, value);
}

std::optional<SummaryProvider> summaryProviderFromString(std::string_view text) {
    return enum_text::fromText(kTexts, text);
}

void to_json(nlohmann::json& j, const SummaryProvider& value) {
    j = std::string(toString(value));
}

void from_json(const nlohmann::json& j, SummaryProvider& value) {
    value = enum_text::fromJson(kTexts, j, "summary provider");
}

}  // namespace corvane
