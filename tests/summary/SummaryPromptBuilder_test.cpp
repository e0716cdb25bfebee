/*
 * Checks, table by table, how the summary prompt is put together: which language name a locale
 * setting leads to, and how that name and the speaker context are worked into the prompt text. The
 * language lookup depends on process-wide state as well as on the settings passed in, namely the
 * environment variables and the stored language choice. The fixture therefore isolates that state
 * before each test, and the language table sets it again for every row.
 */
#include "summary/SummaryPromptBuilder.hpp"

#include <gtest/gtest.h>

#include "core/localization/LanguagePreferences.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

AppSettings withLocale(std::string locale) {
    AppSettings settings = AppSettings::defaultSettings();
    settings.application.locale = std::move(locale);
    return settings;
}

// A private HOME (for the stored language choice) and a clean set of locale variables.
class SummaryPromptBuilderTest : public ::testing::Test {
  protected:
    test::TempDir home;
    test::ScopedEnvironment env;
    void SetUp() override {
        env.set("HOME", home.path().string());
        // Without this the locale of the machine running the tests would leak into rows that set
        // no variables and expect "English".
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.unset(name);
    }
};

TEST_F(SummaryPromptBuilderTest, LanguageNameFollowsTheSettingThenTheAppChoiceThenTheSystem) {
    struct Case {
        std::string locale;
        std::optional<std::string> stored;  // the application's own language choice
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // Rows with an explicit locale ignore the environment. For "system" the stored choice wins,
    // then the variables: LANGUAGE ":de:en" skips its empty first entry and beats LANG,
    // LC_MESSAGES beats LANG, and "fr_FR.UTF-8@euro" loses its encoding and modifier. Russian and
    // English drop the region, whereas "de_DE" keeps it.
    const std::vector<Case> cases = {
        {"ru", std::nullopt, {{"LANG", "en_US.UTF-8"}}, "Russian"},
        {"ru_RU", std::nullopt, {}, "Russian"},
        {"en_GB", std::nullopt, {{"LANG", "ru_RU.UTF-8"}}, "English"},
        {"RU", std::nullopt, {}, "Russian"},  // not the "ru" rule: ICU's name for it
        {"de", std::nullopt, {}, "German"},
        {"de_DE", std::nullopt, {}, "German (Germany)"},
        {"pt-BR", std::nullopt, {}, "Portuguese (Brazil)"},
        {"qq", std::nullopt, {}, "qq"},  // no name anywhere: the code itself
        {"system", "ru", {{"LANGUAGE", "en_US"}, {"LANG", "en_US.UTF-8"}}, "Russian"},
        {"system", "en", {{"LANG", "ru_RU.UTF-8"}}, "English"},
        {"system", std::nullopt, {{"LANGUAGE", ":de:en"}, {"LANG", "ru_RU.UTF-8"}}, "German"},
        {"system", std::nullopt, {{"LC_ALL", "fr_FR.UTF-8@euro"}}, "French (France)"},
        {"system", std::nullopt, {{"LC_MESSAGES", "ru_UA.UTF-8"}, {"LANG", "de_DE"}}, "Russian"},
        {"system", std::nullopt, {{"LANG", "C.UTF-8"}}, "English"},
        {"system", std::nullopt, {}, "English"},
    };
    for (const auto& c : cases) {
        test::ScopedEnvironment local(c.environment);
        // Rows without a stored choice apply "system" to replace the one left by the row before;
        // otherwise the ":de:en" row would still see "en".
        LanguagePreferences::apply(c.stored.value_or("system"));
        EXPECT_EQ(SummaryPromptBuilder::promptLanguageName(withLocale(c.locale)), c.expected)
            << "locale " << c.locale << ", stored " << c.stored.value_or("-");
    }
}

TEST_F(SummaryPromptBuilderTest, PromptIsTrimmedFilledAndFollowedByTheSpeakerContext) {
    struct Case {
        std::string prompt;
        std::string speakerContext;
        std::string expected;
    };
    // The placeholder is case-sensitive and needs both percent signs. A blank context adds no
    // heading. The prompt is trimmed before the context is appended, so an empty prompt leaves the
    // two separating newlines at the front.
    const std::vector<Case> cases = {
        {"  \n Summarize in %lang%.\n\nReply in %lang% only. \t\n", "",
         "Summarize in Russian.\n\nReply in Russian only."},
        {"Use %LANG% or %lang", " \n ", "Use %LANG% or %lang"},
        {"Summarize.", "  Anna is the host.\nBoris takes notes.\n",
         "Summarize.\n\nAdditional speaker context:\nAnna is the host.\nBoris takes notes."},
        {" \n\t", "", ""},
        {"", "Anna", "\n\nAdditional speaker context:\nAnna"},
    };
    for (const auto& c : cases) {
        AppSettings settings = withLocale("ru");
        settings.summary.speakerContext = c.speakerContext;
        EXPECT_EQ(SummaryPromptBuilder::systemPrompt(settings, c.prompt), c.expected) << c.prompt;
    }
}

}  // namespace
}  // namespace corvane
