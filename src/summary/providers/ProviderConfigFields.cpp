/*
 * Holds the prompt fallback rule: trimming decides only whether the prompt is blank, not what is
 * returned.
 */
#include "summary/providers/ProviderConfigFields.hpp"

#include "core/common/Unicode.hpp"

namespace corvane {

std::string effectivePrompt(const std::optional<std::string>& prompt, std::string_view defaultPrompt) {
    if (prompt && !Unicode::trimWhitespace(*prompt).empty()) return *prompt;
    return std::string(defaultPrompt);
}

}  // namespace corvane
