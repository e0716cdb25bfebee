#pragma once
#include <string>
#include <string_view>

#include "core/settings/AppSettings.hpp"

namespace corvane {

// Builds the providers' system prompt: the summary language in place of "%lang%", and the
// user's notes on the speakers after it.
class SummaryPromptBuilder {
  public:
    SummaryPromptBuilder() = delete;

    static std::string systemPrompt(const AppSettings& settings, std::string_view prompt);
    // The English name of the summary language: the application's own choice when the setting
    // is "system" (the stored language choice, else the system language, else English).
    static std::string promptLanguageName(const AppSettings& settings);
};

}  // namespace corvane
