/*
 * Checks the generic provider entry, whose settings sit in a key-value payload, and the typed
 * OpenAI-compatible, Ollama and command-line views of it. Getters decode the payload into a typed
 * config and use that type's defaults as a whole when decoding fails; the "effective" getters also
 * replace blank prompts. Setters go the other way: they decode, change one field, write the whole
 * config back and switch the entry to their provider. Normalization fills in absent values but
 * keeps blank ones that were stored.
 */
#include "core/settings/SummaryProviderConfiguration.hpp"

#include <gtest/gtest.h>

#include "core/common/JsonRead.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {
using json = nlohmann::json;

ConfigurationPayload payload(const char* text) {
    return payloadFromJson(json::parse(text));
}

// Keys come out in the payload's own iteration order, and the tests compare them with alphabetical
// lists, so that order is part of what is checked.
std::vector<std::string> keys(const ConfigurationPayload& p) {
    std::vector<std::string> out;
    for (const auto& [key, value] : p) out.push_back(key);
    return out;
}

TEST(SummaryProviderConfiguration, EntryReadsLenientlyAndWritesAllFourKeys) {
    const auto a = json::object().get<SummaryProviderConfiguration>();
    EXPECT_EQ(a.provider, SummaryProvider::openAICompatible);
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.payload.empty());
    // An entry read without an id gets a fresh one each time, so two reads of the same empty
    // object differ.
    EXPECT_NE(a.id, json::object().get<SummaryProviderConfiguration>().id);
    EXPECT_EQ(json(a).size(), 4u);
    // Leniency covers absent keys only: a provider text that is present but unknown is an error,
    // and names are matched case-sensitively.
    EXPECT_THROW(json::parse(R"({"provider": "Local Ollama"})").get<SummaryProviderConfiguration>(),
                 JsonDecodeError);
    EXPECT_FALSE(summaryProviderFromString("CLI"));
    EXPECT_EQ(toString(allSummaryProviders[2]), "cli");
}

// Lengths and line counts stand in for the full texts. An edit to a prompt that changes them fails
// here, and the numbers must then be updated with it.
TEST(SummaryProviderConfiguration, DefaultPromptsAreExact) {
    EXPECT_EQ(OpenAICompatibleDefaults::prompt.size(), 1326u);
    EXPECT_EQ(OllamaDefaults::prompt.size(), 1398u);
    EXPECT_EQ(std::count(CLIDefaults::prompt.begin(), CLIDefaults::prompt.end(), '\n'), 32);
    EXPECT_NE(CLIDefaults::prompt.back(), '\n');
}

TEST(OpenAICompatibleConfig, AccessorsRewriteThePayloadWhole) {
    const auto entry = openAIProviderConfiguration();
    // Optional fields that are not set are left out of the payload, not written as null or as
    // empty text.
    EXPECT_EQ(keys(entry.payload), (std::vector<std::string>{"apiKey", "prompt"}));
    EXPECT_EQ(openAIEffectivePrompt(entry), OpenAICompatibleDefaults::prompt);

    auto ollama = ollamaProviderConfiguration();
    const auto id = ollama.id;
    ollama.enabled = false;
    // Writing an OpenAI field to an Ollama entry changes its provider and payload but keeps its id
    // and its enabled flag.
    setOpenAIAPIKeyKeychainRef(ollama, "ref");
    EXPECT_EQ(ollama.provider, SummaryProvider::openAICompatible);
    EXPECT_EQ(ollama.id, id);
    EXPECT_FALSE(ollama.enabled);
    // The Ollama payload has no "apiKey", so it read as the default and was replaced whole.
    EXPECT_EQ(keys(ollama.payload), (std::vector<std::string>{"apiKey", "apiKeyKeychainRef", "prompt"}));

    auto bare = SummaryProviderConfiguration{};
    // One value of the wrong type spoils the whole decode: because "model" is a number, the valid
    // key "k" is given up too.
    bare.payload = payload(R"({"apiKey": "k", "model": 5})");
    EXPECT_EQ(openAICompatibleConfig(bare), OpenAICompatibleConfig{});
    // The plain getter returns the stored whitespace, while the effective one treats it as blank
    // and uses the default prompt.
    bare.payload = payload(R"({"apiKey": "k", "prompt": "  \n"})");
    EXPECT_EQ(openAIPrompt(bare), "  \n");
    EXPECT_EQ(openAIEffectivePrompt(bare), OpenAICompatibleDefaults::prompt);
    EXPECT_EQ(openAIEffectiveModel(bare), "");
    EXPECT_EQ(openAIEffectiveAPIURLString(bare), "");
}

TEST(OpenAICompatibleConfig, NormalizationFillsOnlyAnAbsentPrompt) {
    SummaryProviderConfiguration entry;
    entry.payload = payload(R"({"apiKey": "", "model": "gpt"})");
    const auto normalized = normalizeOpenAICompatibleConfiguration(entry);
    EXPECT_EQ(openAIPrompt(normalized), std::string(OpenAICompatibleDefaults::prompt));
    EXPECT_EQ(openAIModel(normalized), "gpt");
    // An empty prompt is a stored value, not an absent one, so normalization leaves it alone.
    entry.payload = payload(R"({"apiKey": "", "prompt": ""})");
    EXPECT_EQ(openAIPrompt(normalizeOpenAICompatibleConfiguration(entry)), "");
    // "apiKey" is required, so this payload does not decode. The custom prompt is lost and the
    // result equals a newly made entry.
    entry.payload = payload(R"({"prompt": "no key"})");
    EXPECT_EQ(normalizeOpenAICompatibleConfiguration(entry).payload, openAIProviderConfiguration().payload);
}

TEST(OllamaConfig, AbsentKeysStayAbsentAndEffectiveValuesFillIn) {
    const auto made = ollamaProviderConfiguration();
    EXPECT_EQ(keys(made.payload),
              (std::vector<std::string>{"chunkSize", "chunkThreshold", "contextLength", "model", "prompt"}));
    // A new entry stores an empty model, whereas normalizing an empty payload below leaves "model"
    // out, since no default is filled in for it.
    EXPECT_EQ(made.payload.at("model"), ConfigurationPayloadValue(""));

    SummaryProviderConfiguration entry;
    entry.provider = SummaryProvider::localOllama;
    entry.payload = {};
    // The plain getter tells "not set" apart from empty text; the effective getters below always
    // yield a usable value or an empty string.
    EXPECT_FALSE(ollamaModel(entry));
    EXPECT_EQ(ollamaEffectiveModel(entry), "");
    EXPECT_EQ(ollamaEffectivePrompt(entry), OllamaDefaults::prompt);
    EXPECT_EQ(ollamaEffectiveContextLength(entry), 32768);
    EXPECT_EQ(ollamaEffectiveChunkThreshold(entry), 16000);
    EXPECT_EQ(ollamaEffectiveChunkSize(entry), 12000);
    EXPECT_EQ(ollamaEffectiveAPIURLString(entry), "http://127.0.0.1:11434/api/chat");
    const auto normalized = normalizeOllamaConfiguration(entry);
    EXPECT_EQ(keys(normalized.payload),
              (std::vector<std::string>{"chunkSize", "chunkThreshold", "contextLength", "prompt"}));

    // The text "big" cannot be read as a length, so the model "llama" is dropped with it and the
    // config equals the default.
    entry.payload = payload(R"({"model": "llama", "contextLength": "big"})");
    EXPECT_EQ(ollamaConfig(entry), OllamaConfig{});
    entry.payload = payload(R"({"prompt": " \n "})");
    EXPECT_EQ(ollamaEffectivePrompt(entry), OllamaDefaults::prompt);
    EXPECT_EQ(ollamaPrompt(normalizeOllamaConfiguration(entry)), " \n ");
    // Trimming only decides whether a prompt is blank; one with content is returned with its
    // surrounding spaces.
    entry.payload = payload(R"({"prompt": " text "})");
    EXPECT_EQ(ollamaEffectivePrompt(entry), " text ");
}

TEST(OllamaConfig, WritingAFieldTurnsAnyEntryIntoOllama) {
    auto entry = openAIProviderConfiguration();
    entry.payload = payload(R"({"apiKey": "", "model": "m", "temperature": 1})");
    // No Ollama key is required, so the foreign payload still decodes. The write then builds the
    // payload from the typed config alone, which drops "temperature" and "apiKey".
    setOllamaModel(entry, "llama3");
    EXPECT_EQ(entry.provider, SummaryProvider::localOllama);
    EXPECT_EQ(entry.payload.count("temperature"), 0u);
    EXPECT_EQ(entry.payload.count("apiKey"), 0u);
    EXPECT_EQ(ollamaModel(entry), "llama3");
}

TEST(CLIConfig, RequiredKeysMakeAPartialPayloadTheDefault) {
    const auto made = cliProviderConfiguration();
    EXPECT_EQ(made.provider, SummaryProvider::commandLine);
    EXPECT_EQ(cliConfig(made), CLIConfig{});
    EXPECT_EQ(cliCommandPreset(made), "codex");

    SummaryProviderConfiguration entry;
    entry.provider = SummaryProvider::commandLine;
    // The other required keys are absent, so the whole payload reads as the default and "claude"
    // gives way to "codex". The next payload has all three and keeps its preset, even with an
    // empty command line.
    entry.payload = payload(R"({"commandPreset": "claude"})");
    EXPECT_EQ(cliCommandPreset(entry), "codex");
    entry.payload = payload(R"({"commandPreset": "claude", "commandLine": "", "prompt": "   "})");
    EXPECT_EQ(cliCommandPreset(entry), "claude");
    EXPECT_EQ(cliEffectivePrompt(entry), CLIDefaults::prompt);
    EXPECT_EQ(cliPrompt(entry), "   ");

    auto openAI = openAIProviderConfiguration();
    // The OpenAI payload lacks the required command-line keys, so the setter starts from the
    // defaults: the preset becomes "codex", and the command line is stored with its quotes
    // unchanged.
    setCLICommandLine(openAI, "my-tool --x 'a b'");
    EXPECT_EQ(openAI.provider, SummaryProvider::commandLine);
    EXPECT_EQ(cliCommandPreset(openAI), "codex");
    EXPECT_EQ(cliCommandLine(openAI), "my-tool --x 'a b'");
    EXPECT_EQ(cliEffectiveModel(openAI), "");
}

}  // namespace
}  // namespace corvane
