/*
 * Stores the language choice in a small JSON file and carries it into the process through the
 * LANGUAGE variable. apply() only changes the file; applyStoredPreferenceAtStartup() puts the
 * choice into the environment at the next start, after recording the system's own value. That
 * record, shared under a mutex, lets the other methods tell the system's language from the chosen
 * one and lets a relaunch begin with the original environment.
 */
#include "core/localization/LanguagePreferences.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPreferenceFileName = "language.json";
constexpr std::string_view kLanguagesKey = "languages";
constexpr const char* kLanguageVariable = "LANGUAGE";

// LANGUAGE as the system gave it, recorded before a stored choice replaces it.
struct SystemLanguage {
    std::mutex mutex;
    // Tells "not looked yet" from "looked, and LANGUAGE was unset", which leaves `value` empty
    // too.
    bool recorded = false;
    std::optional<std::string> value;
};

SystemLanguage& systemLanguage() {
    static SystemLanguage instance;
    return instance;
}

// Returns a copy, because a later setenv may invalidate getenv's pointer. Unset gives nullopt,
// while set but empty gives an empty string.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// gettext's order: the first entry of LANGUAGE (which skips empty entries, as gettext
// does), then the locale categories.
std::optional<std::string> firstLanguage(const std::optional<std::string>& language) {
    if (language) {
        std::string_view list = *language;
        // For ":ru:en" the first entry is empty and skipped, the list becomes "ru:en", and "ru" is
        // returned.
        while (!list.empty()) {
            const auto colon = list.find(':');
            const auto entry = list.substr(0, colon);
            if (!entry.empty()) return std::string(entry);
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = environmentValue(name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

fs::path LanguagePreferences::preferenceFileURL() {
    return currentHomeDirectoryOrWorkingDirectory() / "corvane" / "config" / kPreferenceFileName;
}

void LanguagePreferences::apply(std::string_view selection) {
    const fs::path file = preferenceFileURL();
    try {
        // "system" is stored as the absence of the file; removing a missing file is no error.
        if (selection == "system") {
            std::error_code ec;
            fs::remove(file, ec);
            if (ec) throw fs::filesystem_error("remove", file, ec);
            return;
        }
        createPrivateDirectories(file.parent_path());
        // For "ru" this is an object whose "languages" array holds the one string "ru".
        const nlohmann::json document = {
            {std::string(kLanguagesKey), nlohmann::json::array({std::string(selection)})}};
        writeFileAtomically(file, document.dump(2) + "\n");
    } catch (const std::exception& error) {
        // Never fails to the caller: at worst the old choice stays for the next start.
        LoggingService::shared()->log(std::string("Failed to store the language preference: ") + error.what(),
                                      LoggingService::LogLevel::warn, "Settings");
    }
}

std::optional<std::string> LanguagePreferences::storedSelection() {
    const auto text = readFileIfExists(preferenceFileURL());
    if (!text) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which fails the is_object() test and
    // counts as no choice.
    const auto document = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object() || !document.contains(kLanguagesKey)) return std::nullopt;
    const auto& languages = document[std::string(kLanguagesKey)];
    if (!languages.is_array() || languages.empty() || !languages[0].is_string()) return std::nullopt;
    auto first = languages[0].get<std::string>();
    if (first.empty()) return std::nullopt;
    return first;
}

// Call this before other threads start, since setenv must not run while another thread reads the
// environment.
void LanguagePreferences::applyStoredPreferenceAtStartup() {
    auto& system = systemLanguage();
    {
        std::lock_guard lock(system.mutex);
        // Recorded only once: a second call would find our own choice in LANGUAGE and take it for
        // the system's.
        if (!system.recorded) {
            system.value = environmentValue(kLanguageVariable);
            system.recorded = true;
        }
    }
    std::optional<std::string> selection;
    try {
        selection = storedSelection();
    } catch (const std::exception& error) {
        LoggingService::shared()->log(std::string("Failed to read the language preference: ") + error.what(),
                                      LoggingService::LogLevel::warn, "Settings");
    }
    // A failed read leaves `selection` empty, so the system's LANGUAGE stays in force.
    if (selection) ::setenv(kLanguageVariable, selection->c_str(), 1);
}

std::vector<std::string> LanguagePreferences::relaunchEnvironment(
    const std::vector<std::string>& environment) {
    std::optional<std::string> language;
    {
        auto& system = systemLanguage();
        std::lock_guard lock(system.mutex);
        // Without a record LANGUAGE was never replaced here, so there is nothing to undo.
        if (!system.recorded) return environment;
        language = system.value;
    }
    // The "=" keeps variables whose names merely begin with LANGUAGE. Our value must go, or the
    // new process would record it as the system's.
    const std::string prefix = std::string(kLanguageVariable) + "=";
    std::vector<std::string> result;
    for (const std::string& entry : environment)
        if (!entry.starts_with(prefix)) result.push_back(entry);
    if (language) result.push_back(prefix + *language);
    return result;
}

// Reads the live environment, so a stored choice applied at startup shows here, unlike in
// systemPreferredLanguageIdentifier().
std::optional<std::string> LanguagePreferences::processPreferredLanguageIdentifier() {
    return firstLanguage(environmentValue(kLanguageVariable));
}

std::string LanguagePreferences::systemPreferredLanguageIdentifier() {
    auto& system = systemLanguage();
    std::optional<std::string> language;
    {
        std::lock_guard lock(system.mutex);
        language = system.recorded ? system.value : environmentValue(kLanguageVariable);
    }
    return firstLanguage(language).value_or("en");
}

// Only the start of the identifier counts: "ru_RU.UTF-8" gives "ru", while "de_DE" and "C" give
// "en".
std::string LanguagePreferences::normalizedSupportedLanguageCode(std::string_view identifier) {
    std::string lower(identifier);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.starts_with("ru") ? "ru" : "en";
}

std::string LanguagePreferences::effectiveLanguageCode(std::string_view selection) {
    if (selection == "ru") return "ru";
    if (selection == "en") return "en";
    // Any selection other than the two codes, not just "system", follows the system's language.
    return normalizedSupportedLanguageCode(systemPreferredLanguageIdentifier());
}

}  // namespace corvane
