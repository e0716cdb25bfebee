#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The interface-language choice ("system", "en" or "ru"). The choice is kept in a small
// preference file beside the settings and takes effect at the next start, when it is put
// into LANGUAGE before the string tables are bound; the running process never switches.
class LanguagePreferences {
  public:
    // "system" removes the stored choice; anything else is stored as given.
    static void apply(std::string_view selection);
    // "en" or "ru": the exact selections "en" and "ru" choose themselves, anything else
    // follows the system's language (not the stored choice).
    static std::string effectiveLanguageCode(std::string_view selection);

    // Call once at start, before localized(): remembers the system's LANGUAGE, then puts the
    // stored choice (if any) in its place. A broken preference file is logged and ignored.
    static void applyStoredPreferenceAtStartup();
    // `environment` ("NAME=value" entries) with the system's LANGUAGE in place of this run's
    // override, so that a process started from here (a relaunch) picks the language from the
    // preference file. The running process's own environment is never changed once it runs:
    // other threads (libpulse among them) read it.
    static std::vector<std::string> relaunchEnvironment(const std::vector<std::string>& environment);

    // "~/corvane/config/language.json".
    static std::filesystem::path preferenceFileURL();
    // The stored choice, when there is one.
    static std::optional<std::string> storedSelection();

    // The first language of the running process (its LANGUAGE, then LC_ALL, LC_MESSAGES and
    // LANG), the stored choice included once applied; none when nothing is set.
    static std::optional<std::string> processPreferredLanguageIdentifier();
    // The same, but with the system's LANGUAGE from before any stored choice was applied;
    // "en" when nothing is set.
    static std::string systemPreferredLanguageIdentifier();
    // "ru" for any identifier that starts with "ru" in any letter case, else "en".
    static std::string normalizedSupportedLanguageCode(std::string_view identifier);
};

}  // namespace corvane
