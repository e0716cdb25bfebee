#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// The user-visible text for its English wording in the current interface language.
// The English text is the message id, so an untranslated text shows in English.
std::string localized(const char* english);
// The singular or plural form for the count, with "%d" replaced by the count.
std::string localizedCount(const char* singular, const char* plural, std::int64_t count);
// The translated text with its first "%@" replaced by `argument`, which is not itself read for
// placeholders.
std::string localized(const char* english, std::string_view argument);
// `text` with its first "%@" replaced by `argument`, in no particular language: the English of a
// text whose translation localized() gives. Inline, so that what needs no string table (the
// parsers' fuzz builds) links without it.
inline std::string filledIn(std::string text, std::string_view argument) {
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

// A text in the interface language, or as its English stands: one piece of code words what the
// user is told and what the log and the local API say.
struct Wording {
    bool translated = true;
    std::string phrase(const char* english) const { return translated ? localized(english) : english; }
    std::string phrase(const char* english, std::string_view argument) const {
        return translated ? localized(english, argument) : filledIn(english, argument);
    }
};

// Binds the "corvane" string tables: the installed ones next to the executable when
// present, else those the build compiled. Called once at start; localized() calls it lazily.
void initializeLocalization(const std::filesystem::path& localeDirectory = {});

}  // namespace corvane
