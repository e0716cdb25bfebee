// Start-up changes the process environment once per process, so it has an executable of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/common/AtomicFile.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {
namespace {

TEST(LanguagePreferencesStartup, StoredChoiceReplacesLanguageUntilRestoredAndTranslates) {
    ::setenv("LANGUAGE", "de", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    LanguagePreferences::apply("ru");

    LanguagePreferences::applyStoredPreferenceAtStartup();
    EXPECT_STREQ(std::getenv("LANGUAGE"), "ru");
    EXPECT_EQ(LanguagePreferences::processPreferredLanguageIdentifier(), "ru");
    EXPECT_EQ(LanguagePreferences::systemPreferredLanguageIdentifier(), "de");
    EXPECT_EQ(LanguagePreferences::effectiveLanguageCode("system"), "en");
    EXPECT_EQ(localized("Quit"), "Выход");

    LanguagePreferences::restoreSystemLanguage();
    EXPECT_STREQ(std::getenv("LANGUAGE"), "de");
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
