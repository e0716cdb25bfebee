/*
 * Checks how the provider registry finds modules by kind and what it does when one is missing or
 * registered twice, and how a summary message is written to and read from JSON. `MarkingModule`
 * stands in for real providers: it takes its kind from the constructor and leaves a mark in each
 * entry it normalizes, so a test can tell whether the registry passed the entry on. The message
 * test at the end uses no registry.
 */
#include "summary/SummaryProviderRegistry.hpp"

#include <gtest/gtest.h>

#include "core/common/JsonRead.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryMessage.hpp"

namespace corvane {
namespace {

// A module that marks the entries it normalizes.
class MarkingModule final : public SummaryProviderModule {
  public:
    explicit MarkingModule(SummaryProvider kind) : kind_(kind) {}
    SummaryProvider id() const override { return kind_; }
    std::string title() const override { return "Marking"; }
    std::string systemImage() const override { return "network"; }
    bool allowsMultipleConfigurations() const override { return false; }
    SummaryProviderConfiguration defaultConfiguration() const override {
        // The kind is part of the id, so a default entry shows which module made it, as in
        // "default-openai_compatible".
        return {.id = "default-" + std::string(toString(kind_)), .provider = kind_};
    }
    SummaryProviderConfiguration normalize(SummaryProviderConfiguration configuration) const override {
        // The entry comes in by value, so the mark goes on a copy and the caller's entry stays as
        // it was.
        configuration.payload["normalized"] = ConfigurationPayloadValue(true);
        return configuration;
    }
    std::unique_ptr<SummaryProviderRunner> makeRunner(const SummaryProviderRuntimeContext&) const override {
        return nullptr;
    }
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext&) const override {
        return nullptr;
    }
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration&, const AppSettings&) const override {
        return {.type = kind_, .title = title()};
    }

  private:
    SummaryProvider kind_;
};

TEST(SummaryProviderRegistry, LooksModulesUpByKindAndReportsAMissingOne) {
    const SummaryProviderRegistry registry(
        {std::make_shared<MarkingModule>(SummaryProvider::openAICompatible),
         std::make_shared<MarkingModule>(SummaryProvider::localOllama)});
    // An assertion that ends the test, because the next line indexes the second module and would
    // read past the end of a shorter list. That line also fixes the order: modules stay as they
    // were passed in.
    ASSERT_EQ(registry.modules().size(), 2u);
    EXPECT_EQ(registry.modules()[1]->id(), SummaryProvider::localOllama);
    EXPECT_EQ(registry.module(SummaryProvider::localOllama).id(), SummaryProvider::localOllama);
    EXPECT_EQ(registry.defaultConfiguration(SummaryProvider::openAICompatible).id,
              "default-openai_compatible");

    const SummaryProviderConfiguration ollama{.provider = SummaryProvider::localOllama};
    EXPECT_TRUE(registry.normalize(ollama).payload.contains("normalized"));
    // Normalizing is lenient where the lookups below are strict: an entry of an unregistered kind
    // passes through, while asking for its module or default throws.
    const SummaryProviderConfiguration cli{.provider = SummaryProvider::commandLine};
    EXPECT_EQ(registry.normalize(cli), cli) << "an entry without a module comes back unchanged";

    // Both lookups must fail with the same kind and text, so they run through one loop as
    // callables.
    for (const auto& lookup : std::vector<std::function<void()>>{
             [&] { registry.module(SummaryProvider::commandLine); },
             [&] { registry.defaultConfiguration(SummaryProvider::commandLine); }}) {
        try {
            lookup();
            ADD_FAILURE() << "expected missingConfiguration";
        } catch (const SummarizationError& error) {
            EXPECT_EQ(error.kind(), SummarizationError::Kind::missingConfiguration);
            EXPECT_STREQ(error.what(), "Missing summarization configuration: summary provider cli.");
        }
    }
}

TEST(SummaryProviderRegistryDeathTest, TwoModulesOfOneKindStopTheProgram) {
    // The constructor runs in a child process, which has to die with this text on standard error.
    // Stopping is the expected behaviour here, so there is no exception to catch.
    EXPECT_DEATH(SummaryProviderRegistry({std::make_shared<MarkingModule>(SummaryProvider::localOllama),
                                          std::make_shared<MarkingModule>(SummaryProvider::localOllama)}),
                 "duplicate summary provider module: local_ollama");
}

TEST(SummaryMessage, BothMembersAreWrittenAndRequired) {
    const SummaryMessage message{"system", "Be brief."};
    // The members come out in alphabetical order, since nlohmann::json keeps object keys sorted by
    // default. The order of the struct's members does not show.
    EXPECT_EQ(nlohmann::json(message).dump(), R"({"content":"Be brief.","role":"system"})");
    // An empty content is valid. The texts below are not: a missing member, a null and a number in
    // place of a string must each throw.
    EXPECT_EQ(nlohmann::json::parse(R"({"role":"user","content":""})").get<SummaryMessage>(),
              (SummaryMessage{"user", ""}));
    for (const char* text : {R"({"role":"user"})", R"({"content":"x"})", R"({"role":"user","content":null})",
                             R"({"role":1,"content":"x"})"})
        EXPECT_THROW(nlohmann::json::parse(text).get<SummaryMessage>(), JsonDecodeError) << text;
}

}  // namespace
}  // namespace corvane
