// Editing the summary provider entries of the working copy: adding (one entry per kind where the
// module says so), removing, moving, selecting, the primary provider, and a provider check.
#include <gtest/gtest.h>

#include "core/keychain/SecretWriteJournal.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/OpenAICompatibleModule.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::waitUntil;

// An Ollama kind that allows one entry only.
class SingleOllamaModule final : public SummaryProviderModule {
  public:
    SummaryProvider id() const override { return SummaryProvider::localOllama; }
    std::string title() const override { return "Ollama"; }
    std::string systemImage() const override { return "cpu"; }
    bool allowsMultipleConfigurations() const override { return false; }
    SummaryProviderConfiguration defaultConfiguration() const override {
        return ollamaProviderConfiguration();
    }
    std::unique_ptr<SummaryProviderRunner> makeRunner(const SummaryProviderRuntimeContext&) const override {
        return nullptr;
    }
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext&) const override {
        return nullptr;
    }
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration&, const AppSettings&) const override {
        return {};
    }
};

struct EntriesRig {
    test::DashboardRig rig;
    SummaryProviderRegistry registry{
        {std::make_shared<OpenAICompatibleModule>(), std::make_shared<SingleOllamaModule>()}};
    std::unique_ptr<DashboardViewModel> model;

    EntriesRig() {
        auto d = rig.dependencies();
        d.summaryProviderRegistry = &registry;
        model = std::make_unique<test::RigViewModel>(rig, d);
        auto loaded = model->refresh();
        EXPECT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    }
    const std::vector<SummaryProviderConfiguration>& entries() const {
        return model->settingsCopy().summaryProviderEntries;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> list;
        for (const auto& entry : entries()) list.push_back(entry.id);
        return list;
    }
};

TEST(DashboardSummaryProviderEntries, AddsSelectsAndKeepsOneEntryOfAKindThatAllowsOnlyOne) {
    EntriesRig e;
    ASSERT_EQ(e.entries().size(), 1u) << "the default OpenAI-compatible entry";
    EXPECT_TRUE(e.model->canAddSummaryProviderConfiguration(SummaryProvider::localOllama));
    EXPECT_TRUE(e.model->canAddSummaryProviderConfiguration(SummaryProvider::commandLine))
        << "no module: allowed";

    e.model->addSummaryProviderConfiguration(SummaryProvider::localOllama);
    ASSERT_EQ(e.entries().size(), 2u);
    const std::string ollama = e.entries()[1].id;
    EXPECT_EQ(e.model->selectedSummaryProviderConfigurationID(), ollama);
    EXPECT_FALSE(e.model->canAddSummaryProviderConfiguration(SummaryProvider::localOllama));

    e.model->selectSummaryProviderConfiguration(e.entries()[0]);
    e.model->addSummaryProviderConfiguration(SummaryProvider::localOllama);
    EXPECT_EQ(e.entries().size(), 2u) << "a second one of that kind is not added";
    EXPECT_EQ(e.model->selectedSummaryProviderConfigurationID(), ollama) << "the existing one is selected";

    e.model->addSummaryProviderConfiguration(SummaryProvider::commandLine);
    ASSERT_EQ(e.entries().size(), 3u);
    EXPECT_EQ(e.entries()[2].provider, SummaryProvider::commandLine);
    EXPECT_TRUE(e.entries()[2].enabled);
    EXPECT_TRUE(e.entries()[2].payload.empty()) << "made without a module";
    EXPECT_EQ(e.model->selectedSummaryProviderConfiguration()->id, e.entries()[2].id);
}

TEST(DashboardSummaryProviderEntries, RemovesMovesAndNamesThePrimaryProvider) {
    EntriesRig e;
    const auto first = e.entries()[0];
    e.model->removeSummaryProviderConfiguration(first);
    EXPECT_EQ(e.entries().size(), 1u) << "the last entry stays";

    e.model->addSummaryProviderConfiguration(SummaryProvider::localOllama);
    e.model->addSummaryProviderConfiguration(SummaryProvider::commandLine);
    const auto ids = e.ids();
    e.model->moveSummaryProviderConfiguration(e.entries()[0], -1);
    e.model->moveSummaryProviderConfiguration(e.entries()[2], +1);
    EXPECT_EQ(e.ids(), ids) << "no move past either end";
    e.model->moveSummaryProviderConfiguration(e.entries()[0], +1);
    EXPECT_EQ(e.ids(), (std::vector<std::string>{ids[1], ids[0], ids[2]}));

    EXPECT_EQ(e.model->primarySummaryProvider(), SummaryProvider::localOllama);
    SettingsWorkingCopy copy = e.model->settingsCopy();
    for (auto& entry : copy.summaryProviderEntries)
        entry.enabled = entry.provider == SummaryProvider::commandLine;
    copy.summaryProviderAPIKeys[ids[2]] = "typed";
    e.model->setSettingsCopy(copy);
    EXPECT_EQ(e.model->primarySummaryProvider(), SummaryProvider::commandLine) << "the first enabled one";

    e.model->selectSummaryProviderConfiguration(e.entries()[2]);
    e.model->removeSummaryProviderConfiguration(e.entries()[2]);
    EXPECT_EQ(e.ids(), (std::vector<std::string>{ids[1], ids[0]}));
    EXPECT_EQ(e.model->selectedSummaryProviderConfigurationID(), ids[1])
        << "the selection moves to the first";
    EXPECT_FALSE(e.model->settingsCopy().summaryProviderAPIKeys.contains(ids[2])) << "its typed key goes too";
}

TEST(DashboardSummaryProviderEntries, ACheckShowsItsPlaceholderUntilTheAnswerAndRunsOnceAtATime) {
    EntriesRig e;
    e.model->addSummaryProviderConfiguration(SummaryProvider::localOllama);
    const auto entry = e.entries()[1];
    e.rig.settings->gate.close();  // holds the check at its settings load
    e.model->checkSummaryProviderConfiguration(entry);
    e.model->checkSummaryProviderConfiguration(entry);
    EXPECT_TRUE(e.model->isCheckingSummaryProvider(entry));
    const auto placeholder = e.model->summaryProviderDiagnosticResult(entry);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->status, SummaryProviderDiagnosticResult::Status::warning);
    EXPECT_EQ(placeholder->message, "Checking provider\u2026");
    e.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !e.model->isCheckingSummaryProvider(entry); }, 20000));
    const auto result = e.model->summaryProviderDiagnosticResult(entry);
    ASSERT_TRUE(result);
    EXPECT_NE(result->message, "Checking provider\u2026") << "the service's answer replaced it";
    EXPECT_EQ(e.rig.settings->gate.arrivals(), 3) << "two loads of the first refresh, one check";
}

TEST(DashboardSummaryProviderEntries, PersistingWritesTrimmedTypedKeysOfOpenAICompatibleEntriesOnly) {
    test::DashboardRig rig;
    auto own = openAIProviderConfiguration();
    own.id = "own";
    setOpenAIAPIKeyKeychainRef(own, "existing-ref");
    auto fresh = openAIProviderConfiguration();
    fresh.id = "fresh";
    auto blank = openAIProviderConfiguration();
    blank.id = "blank";
    setOpenAIAPIKeyKeychainRef(blank, "blank-ref");
    auto cli = cliProviderConfiguration();
    cli.id = "cli";
    SecretWriteJournal journal(*rig.keychain);
    const auto persisted = DashboardViewModel::persistedSummaryProviderConfigurations(
        {own, fresh, blank, cli}, {{"own", " k1 "}, {"fresh", "k2"}, {"blank", "  "}, {"cli", "k4"}},
        journal);
    EXPECT_EQ(rig.keychain->contents(),
              (std::map<std::string, std::string>{{"existing-ref", "k1"},
                                                  {"summary-provider-fresh-api-key", "k2"}}));
    EXPECT_EQ(openAIAPIKeyKeychainRef(persisted[1]), "summary-provider-fresh-api-key");
    EXPECT_EQ(openAIAPIKeyKeychainRef(persisted[2]), "blank-ref") << "a blank key keeps the reference";
    EXPECT_EQ(persisted[3], cli);
}

}  // namespace
}  // namespace corvane
