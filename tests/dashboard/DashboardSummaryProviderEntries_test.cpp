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

// The initializer runs before main, which registers the environment in time for its setup to
// precede the first test. GoogleTest takes ownership of the pointer, so it must not be deleted
// here.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::waitUntil;

// An Ollama kind that allows one entry only.
class SingleOllamaModule final : public SummaryProviderModule {
  public:
    SummaryProvider id() const override { return SummaryProvider::localOllama; }
    std::string title() const override { return "Ollama"; }
    std::string systemImage() const override { return "cpu"; }
    // This answer is what turns canAddSummaryProviderConfiguration false for localOllama once the
    // list holds such an entry.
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

// Member order matters: the model is declared last and so destroyed first, while the rig and the
// registry it was built with still exist.
struct EntriesRig {
    test::DashboardRig rig;
    // commandLine is left out on purpose of the tests: it stands for a kind that has no module.
    SummaryProviderRegistry registry{
        {std::make_shared<OpenAICompatibleModule>(), std::make_shared<SingleOllamaModule>()}};
    std::unique_ptr<DashboardViewModel> model;

    EntriesRig() {
        auto d = rig.dependencies();
        // Has to be set before the model is constructed from these dependencies. The pointer
        // doesn't own the registry.
        d.summaryProviderRegistry = &registry;
        model = std::make_unique<test::RigViewModel>(rig, d);
        auto loaded = model->refresh();
        // The refresh finishes later, so the constructor waits until the entries are loaded.
        // EXPECT is used because ASSERT returns from the function, which a constructor doesn't
        // allow.
        EXPECT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    }
    // Returns a reference rather than a snapshot, so tests copy an entry or its id when they need
    // it after the list changes.
    const std::vector<SummaryProviderConfiguration>& entries() const {
        return model->settings().settingsCopy().summaryProviderEntries;
    }
    // A snapshot of the ids in list order, which lets one comparison check a whole reordering.
    std::vector<std::string> ids() const {
        std::vector<std::string> list;
        for (const auto& entry : entries()) list.push_back(entry.id);
        return list;
    }
};

TEST(DashboardSummaryProviderEntries, AddsSelectsAndKeepsOneEntryOfAKindThatAllowsOnlyOne) {
    EntriesRig e;
    // An ASSERT, since the code below indexes into the list and relies on this starting size.
    ASSERT_EQ(e.entries().size(), 1u) << "the default OpenAI-compatible entry";
    EXPECT_TRUE(e.model->settings().canAddSummaryProviderConfiguration(SummaryProvider::localOllama));
    EXPECT_TRUE(e.model->settings().canAddSummaryProviderConfiguration(SummaryProvider::commandLine))
        << "no module: allowed";

    e.model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama);
    ASSERT_EQ(e.entries().size(), 2u);
    // New entries go to the end, so the one just added is at index 1.
    const std::string ollama = e.entries()[1].id;
    EXPECT_EQ(e.model->settings().summaryProviderList().selectedID, ollama);
    EXPECT_FALSE(e.model->settings().canAddSummaryProviderConfiguration(SummaryProvider::localOllama));

    // Moves the selection away first. Otherwise Ollama would still be selected from the earlier
    // add, and the last check of this step would prove nothing.
    e.model->settings().selectSummaryProviderConfiguration(e.entries()[0].id);
    e.model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama);
    EXPECT_EQ(e.entries().size(), 2u) << "a second one of that kind is not added";
    EXPECT_EQ(e.model->settings().summaryProviderList().selectedID, ollama) << "the existing one is selected";

    e.model->settings().addSummaryProviderConfiguration(SummaryProvider::commandLine);
    ASSERT_EQ(e.entries().size(), 3u);
    EXPECT_EQ(e.entries()[2].provider, SummaryProvider::commandLine);
    EXPECT_TRUE(e.entries()[2].enabled);
    EXPECT_TRUE(e.entries()[2].payload.empty()) << "made without a module";
    // Adding also selects, so the selection has moved from the Ollama entry to this one.
    EXPECT_EQ(e.model->settings().selectedSummaryProviderConfiguration()->id, e.entries()[2].id);
}

TEST(DashboardSummaryProviderEntries, RemovesMovesAndNamesThePrimaryProvider) {
    EntriesRig e;
    const auto first = e.entries()[0];
    e.model->settings().removeSummaryProviderConfiguration(first.id);
    EXPECT_EQ(e.entries().size(), 1u) << "the last entry stays";

    e.model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama);
    e.model->settings().addSummaryProviderConfiguration(SummaryProvider::commandLine);
    // The baseline order for the rest of the test: OpenAI-compatible, Ollama, command line. Later
    // expectations index into this copy, not into the changing list.
    const auto ids = e.ids();
    e.model->settings().moveSummaryProviderConfiguration(e.entries()[0].id, -1);
    e.model->settings().moveSummaryProviderConfiguration(e.entries()[2].id, +1);
    EXPECT_EQ(e.ids(), ids) << "no move past either end";
    e.model->settings().moveSummaryProviderConfiguration(e.entries()[0].id, +1);
    EXPECT_EQ(e.ids(), (std::vector<std::string>{ids[1], ids[0], ids[2]}));

    // After the move Ollama is at the front, which makes it the primary provider.
    EXPECT_EQ(SummaryProviderList::primary(e.model->settings().settingsCopy()), SummaryProvider::localOllama);
    SettingsWorkingCopy copy = e.model->settings().settingsCopy();
    // Leaves just the last of the three enabled, so the primary provider has to be found by
    // skipping the two disabled entries before it.
    for (auto& entry : copy.summaryProviderEntries)
        entry.enabled = entry.provider == SummaryProvider::commandLine;
    // Typed keys are stored by entry id; this one is there to show that removing the entry clears
    // it.
    copy.summaryProviderAPIKeys[ids[2]] = "typed";
    e.model->settings().setSettingsCopy(copy);
    EXPECT_EQ(SummaryProviderList::primary(e.model->settings().settingsCopy()), SummaryProvider::commandLine)
        << "the first enabled one";

    // Selects the entry about to be removed, so that the removal has to choose another: ids[1],
    // which is first since the move.
    e.model->settings().selectSummaryProviderConfiguration(e.entries()[2].id);
    e.model->settings().removeSummaryProviderConfiguration(e.entries()[2].id);
    EXPECT_EQ(e.ids(), (std::vector<std::string>{ids[1], ids[0]}));
    EXPECT_EQ(e.model->settings().summaryProviderList().selectedID, ids[1])
        << "the selection moves to the first";
    EXPECT_FALSE(e.model->settings().settingsCopy().summaryProviderAPIKeys.contains(ids[2]))
        << "its typed key goes too";
}

TEST(DashboardSummaryProviderEntries, ACheckShowsItsPlaceholderUntilTheAnswerAndRunsOnceAtATime) {
    EntriesRig e;
    e.model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama);
    const auto entry = e.entries()[1];
    e.rig.settings->gate.close();  // holds the check at its settings load
    e.model->settings().checkSummaryProviderConfiguration(entry.id);
    // The second request arrives while the first is held at the gate, and must not start another
    // check. The arrival count at the end proves it.
    e.model->settings().checkSummaryProviderConfiguration(entry.id);
    EXPECT_TRUE(e.model->settings().summaryProviderList().checkingIDs.contains(entry.id));
    const auto placeholder = test::providerResult(*e.model, entry.id);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->status, SummaryProviderDiagnosticResult::Status::warning);
    EXPECT_EQ(placeholder->message, "Checking provider\u2026");
    // The gate has to open before the wait, or the held check could not finish and its id would
    // stay in checkingIDs.
    e.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil(
        [&] { return !e.model->settings().summaryProviderList().checkingIDs.contains(entry.id); }, 20000));
    const auto result = test::providerResult(*e.model, entry.id);
    ASSERT_TRUE(result);
    EXPECT_NE(result->message, "Checking provider\u2026") << "the service's answer replaced it";
    // The constructor waited for the refresh, so its two loads were counted before the gate
    // closed. A second check would have made the total 4.
    EXPECT_EQ(e.rig.settings->gate.arrivals(), 3) << "two loads of the first refresh, one check";
}

// Calls the persisting function directly, without a view model. The four entries cover a key with
// an existing reference, one without, a blank key and a provider of another kind.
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
    // The journal is built on the rig's keychain, so what is written through it can be read back
    // from contents() below.
    SecretWriteJournal journal(*rig.keychain);
    // " k1 " is stored as "k1" under the entry's existing reference. "fresh" has none, so its name
    // is built from the id: "summary-provider-fresh-api-key". Two spaces trim to nothing and write
    // nothing, and "k4" is passed over because its entry is not OpenAI-compatible.
    const auto persisted = SettingsFields::persistedSummaryProviderConfigurations(
        {own, fresh, blank, cli}, {{"own", " k1 "}, {"fresh", "k2"}, {"blank", "  "}, {"cli", "k4"}},
        journal);
    // Comparing the whole map also shows that neither the blank key nor the command line one left
    // an item behind.
    EXPECT_EQ(rig.keychain->contents(),
              (std::map<std::string, std::string>{{"existing-ref", "k1"},
                                                  {"summary-provider-fresh-api-key", "k2"}}));
    // The result keeps the input order, so index 1 is "fresh", which now carries the reference
    // created for it.
    EXPECT_EQ(openAIAPIKeyKeychainRef(persisted[1]), "summary-provider-fresh-api-key");
    EXPECT_EQ(openAIAPIKeyKeychainRef(persisted[2]), "blank-ref") << "a blank key keeps the reference";
    EXPECT_EQ(persisted[3], cli);
}

}  // namespace
}  // namespace corvane
