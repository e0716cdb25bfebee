// Start-up changes the process environment once per process, so it has an executable of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/common/AtomicFile.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {
namespace {

TEST(LanguagePreferencesStartup, StoredChoiceReplacesLanguageAndARelaunchGetsTheSystemsBack) {
    ::setenv("LANGUAGE", "de", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    LanguagePreferences::apply("ru");

    LanguagePreferences::applyStoredPreferenceAtStartup();
    EXPECT_STREQ(std::getenv("LANGUAGE"), "ru");
    EXPECT_EQ(LanguagePreferences::processPreferredLanguageIdentifier(), "ru");
    EXPECT_EQ(LanguagePreferences::systemPreferredLanguageIdentifier(), "de");
    EXPECT_EQ(LanguagePreferences::effectiveLanguageCode("system"), "en");
    EXPECT_EQ(localized("Quit"), "Выход");

    // A relaunch gets the system's LANGUAGE back; this process keeps its own environment.
    EXPECT_EQ(LanguagePreferences::relaunchEnvironment({"LANG=en_US.UTF-8", "LANGUAGE=ru", "LANGUAGEX=1"}),
              (std::vector<std::string>{"LANG=en_US.UTF-8", "LANGUAGEX=1", "LANGUAGE=de"}));
    EXPECT_STREQ(std::getenv("LANGUAGE"), "ru");
}

TEST(LanguagePreferencesStartup, BrokenOrMissingPreferenceLeavesTheEnvironmentAlone) {
    ::setenv("LANGUAGE", "de", 1);
    writeFileAtomically(LanguagePreferences::preferenceFileURL(), "{broken");
    LanguagePreferences::applyStoredPreferenceAtStartup();
    EXPECT_STREQ(std::getenv("LANGUAGE"), "de");

    LanguagePreferences::apply("system");
    LanguagePreferences::applyStoredPreferenceAtStartup();
    EXPECT_STREQ(std::getenv("LANGUAGE"), "de");
}

}  // namespace
}  // namespace corvane
