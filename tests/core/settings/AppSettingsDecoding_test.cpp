/*
 * Pins how JSON becomes AppSettings: which gaps are filled with defaults, which values are kept as
 * they stand and which inputs throw JsonDecodeError. A table of cases drives one parameterized
 * test, each case naming a fixture file and either expecting the throw or checking the result. The
 * tests after it cover generated ids, writing and reading back, and AppSettingsConfigFile, which
 * insists on all its groups. Ids are random, so comparisons with the defaults go through a helper
 * that evens them out first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/common/JsonRead.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/AppSettingsConfigFile.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {
using json = nlohmann::json;

json fixture(const std::string& name) {
    // A file that can't be opened leaves the text empty, and parsing that throws, so a misspelled
    // fixture name fails its test.
    std::ifstream in(::corvane::test::testDataDirectory().string() + "/core/settings/decoding/" + name +
                     ".json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// Equal in every field but the ids, which each default construction draws anew.
void expectDefaultsApartFromIds(AppSettings actual) {
    AppSettings expected = AppSettings::defaultSettings();
    // The loops below index both lists by the length of one, so the lengths must match first. A
    // failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(actual.transcription.providers.size(), expected.transcription.providers.size());
    ASSERT_EQ(actual.automation.sources.size(), expected.automation.sources.size());
    ASSERT_EQ(actual.automation.rules.size(), expected.automation.rules.size());
    // Ids are matched by position, so a list in another order still fails the final comparison.
    // The parameter is a copy, which leaves the caller's settings alone.
    for (std::size_t i = 0; i < actual.transcription.providers.size(); ++i)
        actual.transcription.providers[i].id = expected.transcription.providers[i].id;
    for (std::size_t i = 0; i < actual.automation.sources.size(); ++i)
        actual.automation.sources[i].id = expected.automation.sources[i].id;
    for (std::size_t i = 0; i < actual.automation.rules.size(); ++i)
        actual.automation.rules[i].id = expected.automation.rules[i].id;
    EXPECT_EQ(actual, expected);
}

// Keeps list order and duplicates, so comparing the result checks where each source stands as well
// as which ones exist.
std::vector<std::string> sourceKinds(const AppSettings& s) {
    std::vector<std::string> out;
    for (const auto& e : s.automation.sources) out.emplace_back(toString(e.source));
    return out;
}

struct DecodingCase {
    std::string fixture;
    bool fails;
    // Left empty in cases that fail. Calling an empty std::function throws, which is why the test
    // returns before reaching it.
    std::function<void(const AppSettings&)> check;
};

// GoogleTest prints a parameter through this operator, so a failure names its fixture. It has to
// live in the namespace of DecodingCase to be found.
std::ostream& operator<<(std::ostream& os, const DecodingCase& c) {
    return os << c.fixture;
}

class SettingsDecoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(SettingsDecoding, ReadsLenientlyButFailsOnTypes) {
    const auto& c = GetParam();
    // Loaded outside EXPECT_THROW, so a missing or malformed file can't pass for the decoding
    // error a case expects.
    const auto document = fixture(c.fixture);
    if (c.fails) {
        EXPECT_THROW(document.get<AppSettings>(), JsonDecodeError);
        return;
    }
    const auto settings = document.get<AppSettings>();
    c.check(settings);
}

// The order matters: source kinds absent from a document are added behind its own entries in this
// sequence.
const std::vector<std::string> kAllSources{"caldav", "local_http_api", "window_observer"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDecoding,
    ::testing::Values(
        DecodingCase{"empty-object", false, [](const AppSettings& s) { expectDefaultsApartFromIds(s); }},
        DecodingCase{"only-show-notifications", false,
                     [](const AppSettings& s) {
                         // Puts the one changed field back to its default, so the full comparison
                         // proves that nothing else moved.
                         auto expected = s;
                         expected.application.showNotifications = true;
                         expectDefaultsApartFromIds(expected);
                         EXPECT_FALSE(s.application.showNotifications);
                     }},
        DecodingCase{"null-group-and-fields", false,
                     [](const AppSettings& s) { expectDefaultsApartFromIds(s); }},
        DecodingCase{"limit-as-string", true, {}}, DecodingCase{"fractional-integer", true, {}},
        DecodingCase{"kept-as-read", false,
                     [](const AppSettings& s) {
                         // Reading checks types, not sense: a negative limit, an unknown category,
                         // a repeated one and a zero timeout all come through untouched.
                         EXPECT_EQ(s.application.jobsHistoryLimit, -5);
                         EXPECT_EQ(s.application.notificationCategories,
                                   (std::vector<std::string>{"pre_end", "no_such_category", "pre_end"}));
                         EXPECT_EQ(s.summary.timeoutSec, 0);
                     }},
        DecodingCase{"empty-lists", false,
                     [](const AppSettings& s) {
                         // Categories and providers may end up empty, but the rules still hold one
                         // disabled calendarAutopilot entry.
                         EXPECT_TRUE(s.application.notificationCategories.empty());
                         EXPECT_TRUE(s.transcription.providers.empty());
                         ASSERT_EQ(s.automation.rules.size(), 1u);
                         EXPECT_EQ(s.automation.rules[0].kind, AutomationRuleKind::calendarAutopilot);
                         EXPECT_FALSE(s.automation.rules[0].enabled);
                     }},
        DecodingCase{"transcription-without-providers", false,
                     [](const AppSettings& s) {
                         // Unlike the case above, where the provider list stayed empty, one
                         // enabled provider is filled in here.
                         ASSERT_EQ(s.transcription.providers.size(), 1u);
                         EXPECT_EQ(s.transcription.providers[0].provider,
                                   TranscriptionProviderID::fluidAudioSTT);
                         EXPECT_TRUE(s.transcription.providers[0].enabled);
                     }},
        DecodingCase{"window-observer-only", false,
                     [](const AppSettings& s) {
                         // The entry that was read keeps first place, its id and its enabled flag;
                         // the two other kinds follow it, and the caldav entry added this way is
                         // disabled.
                         EXPECT_EQ(sourceKinds(s),
                                   (std::vector<std::string>{"window_observer", "caldav", "local_http_api"}));
                         EXPECT_EQ(s.automation.sources[0].id, "w1");
                         EXPECT_TRUE(s.automation.sources[0].enabled);
                         EXPECT_FALSE(s.automation.sources[1].enabled);
                     }},
        DecodingCase{"two-caldav-entries", false,
                     [](const AppSettings& s) {
                         // Duplicates are not merged: both caldav entries stay in order, and the
                         // two other kinds bring the list to four.
                         EXPECT_EQ(sourceKinds(s),
                                   (std::vector<std::string>{"caldav", "caldav", "local_http_api",
                                                             "window_observer"}));
                         EXPECT_EQ(s.automation.sources[0].id, "c1");
                         EXPECT_EQ(s.automation.sources[1].id, "c2");
                     }},
        DecodingCase{"entry-defaults", false,
                     [](const AppSettings& s) {
                         ASSERT_EQ(s.summary.providers.size(), 1u);
                         const auto& provider = s.summary.providers[0];
                         EXPECT_EQ(provider.provider, SummaryProvider::localOllama);
                         EXPECT_FALSE(provider.enabled);
                         // A generated id can't be predicted, so its length stands in for it here;
                         // a later test checks the format.
                         EXPECT_EQ(provider.id.size(), 36u);
                         EXPECT_TRUE(provider.payload.empty());
                         // A source entry defaults to enabled caldav, a rule entry to disabled.
                         EXPECT_EQ(sourceKinds(s), kAllSources);
                         EXPECT_TRUE(s.automation.sources[0].enabled);
                         EXPECT_TRUE(s.automation.sources[0].payload.empty());
                         ASSERT_EQ(s.automation.rules.size(), 1u);
                         EXPECT_FALSE(s.automation.rules[0].enabled);
                         EXPECT_TRUE(s.automation.rules[0].payload.empty());
                     }},
        DecodingCase{"unknown-source", true, {}}, DecodingCase{"unknown-summary-provider", true, {}},
        DecodingCase{"unknown-transcription-provider", true, {}}, DecodingCase{"unknown-rule-kind", true, {}},
        DecodingCase{"entry-enabled-as-string", true, {}}, DecodingCase{"payload-as-array", true, {}},
        DecodingCase{"group-as-boolean", true, {}}, DecodingCase{"not-an-object", true, {}},
        DecodingCase{"extra-members", false, [](const AppSettings& s) {
                         // Known members are still read beside unknown ones: the id c1 shows that
                         // the entry came from the document and was not filled in.
                         EXPECT_EQ(s.application.locale, "ru");
                         EXPECT_EQ(sourceKinds(s), kAllSources);
                         EXPECT_EQ(s.automation.sources[0].id, "c1");
                     }}));

TEST(SettingsDecoding, FreshIdsAreLowercaseUUIDsAndDifferEachRead) {
    const auto a = json::object().get<AppSettings>();
    const auto b = json::object().get<AppSettings>();
    const auto& id = a.transcription.providers[0].id;
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The groups are 8-4-4-4-12 characters long, so dashes fall at 8, 13, 18 and 23, and the
        // last 12 digits end at 36. The cast matters because isdigit is undefined for negative
        // char values.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'a' && id[i] <= 'f'))
                << id;
    }
    EXPECT_NE(a.transcription.providers[0].id, b.transcription.providers[0].id);
    EXPECT_NE(a.automation.sources[2].id, b.automation.sources[2].id);
}

TEST(SettingsDecoding, WrittenAndReadBackGivesTheSameSettingsIdsIncluded) {
    AppSettings settings;
    settings.summary.providers = {ollamaProviderConfiguration(), cliProviderConfiguration()};
    // A payload key added by hand must survive the round trip. 1.5 is exact in binary, so plain
    // equality is enough.
    settings.summary.providers[0].payload["extra"] = ConfigurationPayloadValue(1.5);
    settings.application.locale = "ru";
    const json written = settings;
    EXPECT_EQ(written.get<AppSettings>(), settings);
    // No member is ever left out or null.
    EXPECT_EQ(written.at("summary").size(), 5u);
    // These counts follow the structs: adding a member to either group means raising its number
    // here.
    EXPECT_EQ(written.at("application").size(), 9u);
}

TEST(SettingsExportRecord, RequiresAllFiveGroups) {
    // Empty groups are enough, and the stray member x is ignored. Each variant below starts from a
    // copy of this document and carries a single defect.
    const json allEmpty = json::parse(
        R"({"application": {}, "recording": {}, "summary": {}, "transcription": {}, "automation": {}, "x": 1})");
    expectDefaultsApartFromIds(allEmpty.get<AppSettingsConfigFile>().appSettings());

    auto withoutRecording = allEmpty;
    withoutRecording.erase("recording");
    // The same document suits AppSettings, which fills the gap with defaults, but not the export
    // record.
    EXPECT_NO_THROW(withoutRecording.get<AppSettings>());
    EXPECT_THROW(withoutRecording.get<AppSettingsConfigFile>(), JsonDecodeError);

    auto nullSummary = allEmpty;
    // A null group is refused like an absent one.
    nullSummary["summary"] = nullptr;
    EXPECT_THROW(nullSummary.get<AppSettingsConfigFile>(), JsonDecodeError);

    auto badInside = allEmpty;
    // The innermost braces make a name and value pair and the next ones an object, so this is an
    // array of one object. One level fewer would give an array holding an array of two strings.
    badInside["automation"]["sources"] = json::array({{{"source", "nope"}}});
    EXPECT_THROW(badInside.get<AppSettingsConfigFile>(), JsonDecodeError);
}

TEST(SettingsExportRecord, PassesSettingsThroughUnchanged) {
    AppSettings settings;
    settings.automation.sources.pop_back();  // no window observer entry: nothing is added back
    const AppSettingsConfigFile file(settings);
    EXPECT_EQ(file.appSettings(), settings);
    // Same shape as the settings file both ways.
    const json document = file;
    EXPECT_EQ(document, json(settings));
    // The record wrote two sources, and reading them as AppSettings brings back the third: filling
    // in belongs to decoding, not to the record or to writing.
    EXPECT_EQ(document.get<AppSettings>().automation.sources.size(), 3u);
}

}  // namespace
}  // namespace corvane
