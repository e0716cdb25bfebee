/*
 * Resolves the summary language to a readable name and splices it into a prompt. The language code
 * comes from the settings or, when these say "system", from the stored choice, the system locale
 * or "en", in that order; ICU then turns the code into a name. The code here caches nothing, so a
 * changed setting shows in the next prompt built.
 */
#include "summary/SummaryPromptBuilder.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <optional>

#include "core/common/Unicode.hpp"
#include "core/localization/LanguagePreferences.hpp"

namespace corvane {
namespace {

constexpr std::string_view kLanguageMarker = "%lang%";
constexpr std::string_view kSpeakerContextHeading = "\n\nAdditional speaker context:\n";

// "de_DE.UTF-8@euro" → "de_DE"; the C and POSIX locales name no language.
std::optional<std::string> languageOfLocaleName(std::string_view name) {
    // The cut comes before the comparisons so that "C.UTF-8" is reduced to "C" and recognised.
    // Without a separator the position is npos and the whole name stays.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    return std::string(name);
}

std::string preferredLanguageCode() {
    std::optional<std::string> stored;
    try {
        stored = LanguagePreferences::storedSelection();
    } catch (const std::exception&) {
        // An unreadable preference file falls back to the system's language.
    }
    if (stored) return *stored;
    return languageOfLocaleName(LanguagePreferences::systemPreferredLanguageIdentifier()).value_or("en");
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU answers with the code itself when it has no name for the language.
std::optional<std::string> displayName(const icu::Locale& locale, const icu::Locale& in) {
    icu::UnicodeString language;
    locale.getDisplayLanguage(in, language);
    // Without this test an unknown language would look like a found name, and promptLanguageName
    // would not go on to its next attempt.
    if (language.isEmpty() || utf8(language) == locale.getLanguage()) return std::nullopt;
    icu::UnicodeString name;
    // The full name includes the region: "de_DE" shown in English gives "German (Germany)".
    locale.getDisplayName(in, name);
    return utf8(name);
}

}  // namespace

std::string SummaryPromptBuilder::promptLanguageName(const AppSettings& settings) {
    const std::string code =
        settings.application.locale == "system" ? preferredLanguageCode() : settings.application.locale;
    // The prefix tests also take regional forms: "ru" and "ru_RU" both give "Russian", without the
    // region ICU would add.
    if (code.starts_with("ru")) return "Russian";
    if (code.starts_with("en")) return "English";
    const icu::Locale locale(code.c_str());
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty()) return code;
    // English is tried first, then the language's own name for itself, and the raw code is the
    // last resort.
    if (auto name = displayName(locale, icu::Locale::getEnglish())) return *name;
    if (auto name = displayName(locale, locale)) return *name;
    return code;
}

std::string SummaryPromptBuilder::systemPrompt(const AppSettings& settings, std::string_view prompt) {
    std::string result(Unicode::trimWhitespace(prompt));
    // A prompt without the marker skips the language lookup, and with it the read of the stored
    // preference.
    if (result.find(kLanguageMarker) != std::string::npos) {
        const std::string name = promptLanguageName(settings);
        // Each search resumes behind the inserted name, so the loop ends even if a name contained
        // the marker. In "In %lang%." the marker is at 3; with "German" the next search starts at
        // 9.
        for (auto at = result.find(kLanguageMarker); at != std::string::npos;
             at = result.find(kLanguageMarker, at + name.size()))
            result.replace(at, kLanguageMarker.size(), name);
    }
    const std::string context = settings.summary.trimmedSpeakerContext();
    if (context.empty()) return result;
    return result + std::string(kSpeakerContextHeading) + context;
}

}  // namespace corvane
