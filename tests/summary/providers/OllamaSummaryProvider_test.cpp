/*
 * Exercises the Ollama summary code without a server or a network. The static helpers of the
 * provider are called directly: the clamps for its settings, the splitter for long transcripts,
 * the check of a finished summary and the reader of a chat reply. The last test covers the module,
 * whose metadata must show the same clamped values that the first test pins. Tables drive the
 * first three tests, so a new boundary is one more row.
 */
#include "summary/providers/OllamaSummaryProvider.hpp"

#include <gtest/gtest.h>

#include "summary/SummarizationError.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OllamaModule.hpp"

namespace corvane {
namespace {

using P = OllamaSummaryProvider;

// Repeats whole pieces, which std::string(n, c) can't do for a character of several bytes: "é"
// takes two in UTF-8, so 2001 of them are 4002 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(OllamaSummaryProvider, ClampsTable) {
    // Function pointers let one loop drive three clamps. Zero is a special case for the threshold
    // and the chunk size: it gives 16000 and 12000, while 1 and -5 are raised to the threshold's
    // minimum of 4000. For the context length zero is just too small and gives 4096, as 500 does.
    const std::vector<std::tuple<std::int64_t (*)(std::int64_t), std::int64_t, std::int64_t>> cases = {
        {&P::normalizedContextLength, 500, 4096},    {&P::normalizedContextLength, 0, 4096},
        {&P::normalizedContextLength, 32768, 32768}, {&P::normalizedContextLength, 300000, 256000},
        {&P::normalizedContextThreshold, 0, 16000},  {&P::normalizedContextThreshold, 1, 4000},
        {&P::normalizedContextThreshold, -5, 4000},  {&P::normalizedContextThreshold, 500000, 120000},
        {&P::normalizedChunkSize, 0, 12000},         {&P::normalizedChunkSize, 999999, 60000},
        {&P::normalizedChunkSize, 1999, 2000},       {&P::normalizedChunkSize, 5000, 5000},
    };
    for (const auto& [clamp, value, expected] : cases) EXPECT_EQ(clamp(value), expected) << value;
}

TEST(OllamaSummaryProvider, SplitsAtLineFeedsWithinTheChunkSize) {
    const auto a = [](std::size_t n) { return std::string(n, 'a'); };
    const auto b = [](std::size_t n) { return std::string(n, 'b'); };
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    // The first two rows sit on either side of the limit: 1000 + 1 + 999 characters are exactly
    // 2000 and stay together, one more forces a break at the earlier line feed, which is then
    // dropped. Without a line feed in reach the text is cut hard, so 4500 letters give 2000, 2000
    // and a rest of 500 that still takes "\nxy". Text of line feeds alone comes back whole, even
    // at ten times the size.
    const std::vector<Case> cases = {
        {a(1000) + "\n" + b(999) + "\n" + "ccccc", {a(1000) + "\n" + b(999), "ccccc"}},
        {a(1000) + "\n" + b(1000), {a(1000), b(1000)}},
        {a(4500) + "\nxy", {a(2000), a(2000), a(500) + "\nxy"}},
        {"x\n\ny", {"x\n\ny"}},
        {a(2000) + "\n\nz", {a(2000), "z"}},  // the empty line that would begin a part is dropped
        {std::string(20000, '\n'), {std::string(20000, '\n')}},
        {repeat("é", 2001), {repeat("é", 2000), "é"}},  // characters, not bytes
        {a(1999) + "\r\n" + b(10), {a(1999) + "\r", b(10)}},
    };
    for (const auto& c : cases) EXPECT_EQ(P::splitIntoParts(c.text, 2000), c.parts) << c.text.substr(0, 20);
}

TEST(OllamaSummaryProvider, AnswersMustLookLikeASummaryOfALongSource) {
    // One character apart, these two show that the quality rules apply only to a source of more
    // than 2000 characters; with the shorter one even "x" is accepted.
    const std::string longSource(2001, 'x');
    const std::string shortSource(2000, 'x');
    // Holds 122 characters but 119 once trimmed, so it is refused only if the surrounding
    // whitespace is left out of the count.
    const std::string tooShort = "  " + std::string(119, 'w') + "\n";
    // Both texts are 200 characters long and pass the length rule, which leaves the letters to
    // decide: 39 are too few and 40 are enough. Digits and dots don't count as letters.
    const std::string fewLetters = std::string(39, 'w') + std::string(161, '1');
    const std::string enoughLetters = std::string(40, 'w') + std::string(160, '.');
    // "e" + combining acute: two letter-set scalars each.
    const std::string combining = repeat("e\u0301", 20) + std::string(100, ' ') + std::string(100, '-');
    struct Case {
        std::string summary;
        std::string source;
        std::string error;  // empty: accepted
    };
    const std::string tooShortReason =
        "Summary API returned an unusable summary: Summary is too short for the transcript size.";
    const std::string lettersReason =
        "Summary API returned an unusable summary: Summary does not contain enough natural language content.";
    // The last row ends in "1" to keep its 200 spaces inside the text, where trimming can't remove
    // them. It is therefore long enough and fails on its 39 letters.
    const std::vector<Case> cases = {
        {tooShort, longSource, tooShortReason},
        {tooShort, shortSource, ""},
        {"x", shortSource, ""},
        {fewLetters, longSource, lettersReason},
        {enoughLetters, longSource, ""},
        {combining, longSource, ""},
        {std::string(39, 'w') + std::string(200, ' ') + "1", longSource, lettersReason},
    };
    for (const auto& c : cases) {
        // Stays empty when validate returns normally, so one comparison covers accepted and
        // refused summaries.
        std::string outcome;
        try {
            P::validate(c.summary, c.source);
        } catch (const SummarizationError& error) {
            EXPECT_EQ(error.kind(), SummarizationError::Kind::lowQualitySummary);
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.error) << c.summary.substr(0, 20);
    }
}

TEST(OllamaSummaryProvider, RepliesAreReadAsReceived) {
    // In a raw string \n is a JSON escape, not a line feed; the decoder makes it one, and
    // parseSummary must keep it at both ends.
    EXPECT_EQ(P::parseSummary(R"({"message":{"role":"assistant","content":"\n# Summary\n"},"done":true})"),
              "\n# Summary\n");
    EXPECT_THROW(P::parseSummary(R"({"message":{"role":"assistant","content":" \n\t"}})"),
                 SummarizationError);
    // Replies of the wrong shape are held only to std::exception, which leaves the decoder free to
    // throw its own type; blank content above must be a SummarizationError.
    for (const char* body : {R"({"done":true})", R"({"message":{"role":"assistant"}})", R"([1])", "not json"})
        EXPECT_THROW(P::parseSummary(body), std::exception) << body;
}

TEST(OllamaModule, IdentityNormalizationAndMetadata) {
    const OllamaModule module;
    EXPECT_EQ(module.id(), SummaryProvider::localOllama);
    EXPECT_EQ(module.title(), "Local Ollama");
    EXPECT_EQ(module.systemImage(), "desktopcomputer");
    EXPECT_TRUE(module.allowsMultipleConfigurations());
    EXPECT_EQ(module.defaultConfiguration().payload, ollamaProviderConfiguration().payload);

    SummaryProviderConfiguration empty{.provider = SummaryProvider::localOllama};
    // Starting from an empty payload shows what normalize adds by itself: four settings appear,
    // but the model stays absent.
    const auto normalized = module.normalize(empty);
    EXPECT_FALSE(normalized.payload.contains("model"));
    for (const char* key : {"prompt", "contextLength", "chunkThreshold", "chunkSize"})
        EXPECT_TRUE(normalized.payload.contains(key)) << key;

    // The configuration keeps the raw values and metadata reports the usable ones: 500 becomes
    // 4096, 0 becomes 16000, 999999 becomes 60000, and a timeout or retry count of 0 becomes 1.
    auto configuration = ollamaProviderConfiguration();
    setOllamaModel(configuration, "llama3.1:8b");
    setOllamaContextLength(configuration, 500);
    setOllamaChunkThreshold(configuration, 0);
    setOllamaChunkSize(configuration, 999999);
    AppSettings settings = AppSettings::defaultSettings();
    settings.summary.timeoutSec = 0;
    settings.summary.retryCount = 0;
    EXPECT_EQ(module.metadata(configuration, settings),
              (SummaryProviderMetadata{.type = SummaryProvider::localOllama,
                                       .title = "Local Ollama",
                                       .model = "llama3.1:8b",
                                       .apiURL = "http://127.0.0.1:11434/api/chat",
                                       .timeoutSec = 1,
                                       .retryCount = 1,
                                       .ollamaContextLength = 4096,
                                       .ollamaChunkThreshold = 16000,
                                       .ollamaChunkSize = 60000}));
}

}  // namespace
}  // namespace corvane
