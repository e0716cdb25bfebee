/*
 * Checks how the app's language is chosen from an explicit selection, the language variables and a
 * stored preference file. One case runs a table of selections and environments through
 * effectiveLanguageCode; the others write the preference file, through apply or by hand, and read
 * it back with storedSelection. The environment and the file are shared by the whole process, so
 * the fixture resets both after each case.
 */
#include "core/localization/LanguagePreferences.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/common/AtomicFile.hpp"

namespace corvane {
namespace {

// A variable that a case sets must be listed here, or it would survive into the next case.
constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets exactly the given language variables for one case and clears the others.
void setLanguageEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
}

class LanguagePreferencesTest : public ::testing::Test {
  protected:
    // The stored choice is a file and would outlast the case; applying "system" removes it.
    void TearDown() override {
        setLanguageEnvironment({});
        LanguagePreferences::apply("system");
    }
};

TEST_F(LanguagePreferencesTest, EffectiveLanguageFollowsExactSelectionsElseTheSystem) {
    // Under "system" the first non-empty entry of the first non-empty variable decides, with
    // LANGUAGE ahead of LC_ALL and LANG last. So "de:ru" gives en although ru comes second, while
    // "::ru:en" gives ru. Selections match by exact case: "EN" counts as no choice and falls
    // through to LANG, here ru_RU, which gives ru.
    const struct {
        const char* selection;
        std::map<std::string, std::string> environment;
        const char* expected;
    } cases[] = {
        {"system", {{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {"system", {{"LANG", "en_GB.UTF-8"}}, "en"},
        {"system", {{"LANG", "uk_UA.UTF-8"}}, "en"},
        {"system", {{"LANG", "de"}}, "en"},
        {"system", {{"LANGUAGE", "RU"}}, "ru"},
        {"system", {}, "en"},
        {"system", {{"LANGUAGE", "de:ru"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
        {"system", {{"LANGUAGE", ""}, {"LANG", "ru_RU.UTF-8"}}, "ru"},
        {"system", {{"LANGUAGE", "::ru:en"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        {"system", {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        {"system", {{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        {"system", {{"LANGUAGE", "en_US"}, {"LC_ALL", "ru_RU.UTF-8"}}, "en"},
        {"ru", {{"LANG", "en_US.UTF-8"}}, "ru"},
        {"en", {{"LANG", "ru_RU.UTF-8"}}, "en"},
        {"EN", {{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {"RU", {{"LANG", "en_US.UTF-8"}}, "en"},
        {"fr", {}, "en"},
    };
    for (const auto& c : cases) {
        setLanguageEnvironment(c.environment);
        EXPECT_EQ(LanguagePreferences::effectiveLanguageCode(c.selection), c.expected)
            << c.selection << " with " << nlohmann::json(c.environment).dump();
    }
}

TEST_F(LanguagePreferencesTest, ApplyStoresTheChoiceBesideTheSettingsAndSystemRemovesIt) {
    const auto file = LanguagePreferences::preferenceFileURL();
    EXPECT_EQ(file.parent_path().filename(), "config");
    EXPECT_EQ(file.parent_path().parent_path().filename(), "corvane");

    LanguagePreferences::apply("ru");
    // Has to be an ASSERT, since the next check dereferences the optional.
    ASSERT_TRUE(readFileIfExists(file));
    EXPECT_EQ(nlohmann::json::parse(*readFileIfExists(file)),
              nlohmann::json::parse(R"({"languages":["ru"]})"));
    EXPECT_EQ(LanguagePreferences::storedSelection(), "ru");

    // The stored choice is not the system's language.
    setLanguageEnvironment({{"LANG", "en_US.UTF-8"}});
    EXPECT_EQ(LanguagePreferences::effectiveLanguageCode("system"), "en");

    LanguagePreferences::apply("en");
    EXPECT_EQ(LanguagePreferences::storedSelection(), "en");
    LanguagePreferences::apply("system");
    EXPECT_FALSE(readFileIfExists(file));
    EXPECT_FALSE(LanguagePreferences::storedSelection());
    LanguagePreferences::apply("system");  // nothing to remove is fine
}

TEST_F(LanguagePreferencesTest, UnreadablePreferenceFilesCountAsNoChoice) {
    // Each text breaks a different expectation: valid JSON, a non-empty list, a non-empty name, a
    // list rather than a string, and an object at the top.
    for (const char* text : {"not json", R"({"languages":[]})", R"({"languages":[""]})",
                             R"({"languages":"ru"})", R"([["ru"]])"}) {
        writeFileAtomically(LanguagePreferences::preferenceFileURL(), text);
        EXPECT_FALSE(LanguagePreferences::storedSelection()) << text;
    }
}

}  // namespace
}  // namespace corvane
