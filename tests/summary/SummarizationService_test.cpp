// The summarization service over scripted providers: which entries it tries and in what order,
// what it logs, and what it hands back; the provider input; the writer's file replacement.
#include "summary/SummarizationService.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "summary/SummaryProvidersFailedError.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;
using ::testing::ElementsAre;
using ::testing::Pair;

// What a scripted runner does when asked: answer with a text or throw.
using Script = std::function<std::string(const SummaryProviderInput&)>;

// Kept apart from the runners, which the service gets from the module and the tests never hold.
// All runners append to the same list, so it also shows the order of calls across providers.
struct Calls {
    std::vector<SummaryProviderInput> inputs;
};

// Stands in for a real provider: it notes the input it was given and lets the script decide the
// outcome. It holds the call list by reference, so the list must outlive it.
class ScriptedRunner final : public SummaryProviderRunner {
  public:
    ScriptedRunner(SummaryProvider provider, Script script, Calls& calls)
        : provider_(provider), script_(std::move(script)), calls_(calls) {}
    SummaryProvider provider() const override { return provider_; }
    std::string summarize(const SummaryProviderInput& input) override {
        // Recorded before the script runs, so that a call whose script throws is counted too.
        calls_.inputs.push_back(input);
        return script_(input);
    }

  private:
    SummaryProvider provider_;
    Script script_;
    Calls& calls_;
};

// A module whose runner follows the script kept under the entry's id.
class ScriptedModule final : public SummaryProviderModule {
  public:
    // Scripts and calls are held by reference. A test may therefore replace the scripts after the
    // service has been made, and the next call follows the new ones.
    ScriptedModule(SummaryProvider kind, std::map<std::string, Script>& scripts, Calls& calls,
                   std::optional<std::string> launchLine = std::nullopt)
        : kind_(kind), scripts_(scripts), calls_(calls), launchLine_(std::move(launchLine)) {}
    SummaryProvider id() const override { return kind_; }
    // This title turns up in the expected failure texts, for example "Scripted openai_compatible".
    std::string title() const override { return "Scripted " + std::string(toString(kind_)); }
    std::string systemImage() const override { return "gear"; }
    bool allowsMultipleConfigurations() const override { return true; }
    SummaryProviderConfiguration defaultConfiguration() const override {
        return SummaryProviderConfiguration{.provider = kind_};
    }
    // The script captures this module, so the module has to outlive the runner. An entry id
    // without a script makes at() throw std::out_of_range, which would look like a provider
    // failure.
    std::unique_ptr<SummaryProviderRunner> makeRunner(const SummaryProviderRuntimeContext&) const override {
        // The runner is made before the entry is known; it looks its script up when called.
        return std::make_unique<ScriptedRunner>(
            kind_,
            [this](const SummaryProviderInput& input) { return scripts_.at(input.configuration.id)(input); },
            calls_);
    }
    // No test here asks for diagnostics, so there is nothing to build.
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext&) const override {
        return nullptr;
    }
    // The model name carries the entry's id, so "model-b" in a log line or result tells which
    // entry was used, even when two entries share a provider kind. The timeout is passed on
    // exactly as set, zero included.
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration& configuration,
                                     const AppSettings& settings) const override {
        return {.type = kind_,
                .title = title(),
                .model = "model-" + configuration.id,
                .timeoutSec = settings.summary.timeoutSec};
    }
    std::optional<std::string> runtimeLogMessage(
        const SummaryProviderConfiguration&, const std::optional<fs::path>& workingDirectory,
        const std::optional<fs::path>& transcriptURL) const override {
        // All three must be present. The transcript path does not appear in the line, yet without
        // it there is none.
        if (!launchLine_ || !workingDirectory || !transcriptURL) return std::nullopt;
        return *launchLine_ + " cwd=" + workingDirectory->string();
    }

  private:
    SummaryProvider kind_;
    std::map<std::string, Script>& scripts_;
    Calls& calls_;
    std::optional<std::string> launchLine_;
};

// The text is captured by copy, so the script can be called any number of times.
Script answer(std::string text) {
    return [text](const SummaryProviderInput&) { return text; };
}
// The return type has to be spelled out: a body that only throws would be deduced as void and
// would not fit Script. The error is thrown under its own type, so handlers for SummarizationError
// catch it.
Script fail(SummarizationError error) {
    return [error](const SummaryProviderInput&) -> std::string { throw error; };
}

// The id ties three things together: the entry, its script in the map and the model name "model-"
// plus id. Fields not named here keep their defaults.
SummaryProviderConfiguration entry(std::string id, SummaryProvider kind, bool enabled = true) {
    return {.id = std::move(id), .provider = kind, .enabled = enabled};
}

// The service built by makeService() refers back to these members: its modules use the scripts and
// calls, and its log callback appends to the log. It must not outlive the fixture, which holds
// because each test keeps it as a local.
class SummarizationServiceTest : public ::testing::Test {
  protected:
    std::map<std::string, Script> scripts;
    Calls calls;
    std::vector<std::pair<std::string, Level>> log;
    AppSettings settings = AppSettings::defaultSettings();

    // The default kinds leave out commandLine on purpose of coverage: an entry of that kind then
    // has no module, which several tests rely on. A test that wants it to work has to name it.
    SummarizationService makeService(std::vector<SummaryProvider> kinds = {SummaryProvider::openAICompatible,
                                                                           SummaryProvider::localOllama}) {
        std::vector<SummaryProviderRegistry::ModulePointer> modules;
        // Only the command-line module gets a launch line; the others return no runtime message,
        // so their runs log just a start and an outcome.
        for (const auto kind : kinds)
            modules.push_back(std::make_shared<ScriptedModule>(
                kind, scripts, calls,
                kind == SummaryProvider::commandLine ? std::optional<std::string>("Summary CLI launch:")
                                                     : std::nullopt));
        // Secrets live in memory, so no test touches the system's keychain. Log lines are
        // collected with their level, in the order they are written.
        return SummarizationService(
            SummaryProviderRegistry(std::move(modules)), std::make_shared<InMemorySecretStore>(), nullptr,
            nullptr,
            [this](std::string_view message, Level level) { log.emplace_back(std::string(message), level); });
    }
};

TEST_F(SummarizationServiceTest, SkipsDisabledEntriesAndStopsAtTheFirstSummary) {
    settings.summary.timeoutSec = 90;
    settings.summary.providers = {entry("a", SummaryProvider::openAICompatible, false),
                                  entry("b", SummaryProvider::localOllama),
                                  entry("c", SummaryProvider::openAICompatible)};
    // The disabled entry and the one after the success have scripts as well, so a wrong call would
    // be recorded and change the result rather than fail for lack of a script.
    scripts = {{"a", answer("never")}, {"b", answer("Summary from b")}, {"c", answer("never")}};
    const auto service = makeService();

    const auto result =
        service.summarizeWithMetadata("héllo", settings, fs::path("/m"), fs::path("/m/transcript.txt"));
    EXPECT_EQ(result.summary, "Summary from b");
    EXPECT_EQ(result.provider.model, "model-b");
    EXPECT_EQ(result.provider.type, SummaryProvider::localOllama);
    // One call in total proves both rules: "a" was skipped as disabled, and "c" was not tried once
    // "b" had answered.
    ASSERT_EQ(calls.inputs.size(), 1u);
    EXPECT_EQ(calls.inputs[0].transcript, "héllo");
    EXPECT_EQ(calls.inputs[0].configuration.id, "b");
    EXPECT_EQ(calls.inputs[0].workingDirectory, fs::path("/m"));
    EXPECT_EQ(calls.inputs[0].transcriptURL, fs::path("/m/transcript.txt"));
    // Lengths are counted in characters: "héllo" takes six bytes in UTF-8 but is logged as 5, and
    // "Summary from b" as 14. ElementsAre also rules out extra lines, such as one for the skipped
    // entry.
    EXPECT_THAT(log, ElementsAre(Pair("Summary provider started: provider=local_ollama, model=model-b, "
                                      "transcript_chars=5, timeout_sec=90",
                                      Level::info),
                                 Pair("Summary provider completed: provider=local_ollama, model=model-b, "
                                      "summary_chars=14",
                                      Level::info)));
    // The plain variant gives the same text without the provider's metadata, and works without any
    // paths.
    EXPECT_EQ(service.summarize("x", settings, std::nullopt, std::nullopt), "Summary from b");
}

// Each provider's failure is logged in full, and the caller gets every provider's error in the
// order tried: the first one's reason matters as much as the last fallback's.
TEST_F(SummarizationServiceTest, EveryFailureIsLoggedAndEachProvidersErrorReachesTheCaller) {
    // A timeout of zero is raised to one second, as the timeout_sec=1 in the log lines below
    // shows.
    settings.summary.timeoutSec = 0;
    settings.summary.providers = {entry("a", SummaryProvider::openAICompatible),
                                  entry("m", SummaryProvider::commandLine),  // no module for it
                                  entry("b", SummaryProvider::localOllama)};
    // One script throws the service's own error type, the other a plain standard exception.
    // Neither may stop the loop from reaching the next entry.
    scripts = {
        {"a", fail(SummarizationError::server(503, "https://api.example.com/v1?key=secret"))},
        {"b", [](const SummaryProviderInput&) -> std::string { throw std::runtime_error("socket closed"); }}};
    const auto service = makeService();

    // "e" plus a combining acute accent is one character.
    try {
        // The decomposed letter is three bytes and two code points, yet the log has to say
        // transcript_chars=1.
        service.summarizeWithMetadata("e\u0301", settings, std::nullopt, std::nullopt);
        FAIL() << "expected an error";
    } catch (const SummaryProvidersFailedError& error) {
        EXPECT_STREQ(
            error.what(),
            "Every summary provider failed: Scripted openai_compatible: HTTP 503; cli: the settings are "
            "incomplete; Scripted local_ollama: socket closed.");
        // The entry without a module counts as an attempt as well, between the two that ran.
        ASSERT_EQ(error.attempts().size(), 3U);
        // The combined text above says only "HTTP 503", while the stored error still gives the
        // full description, with the address cut before its query so the key is not shown.
        EXPECT_EQ(errorDescription(error.attempts().front().error),
                  "Summary API server error for https://api.example.com/v1: HTTP 503.");
        EXPECT_EQ(errorDescription(error.attempts().back().error), "socket closed");
    }
    // Two starts but three failures: the entry without a module fails before any runner could
    // start, so it has no start line. Failures are warnings, starts are informational.
    EXPECT_THAT(
        log,
        ElementsAre(
            Pair("Summary provider started: provider=openai_compatible, model=model-a, transcript_chars=1, "
                 "timeout_sec=1",
                 Level::info),
            Pair("Summary provider failed: provider=openai_compatible, error=Summary API server error for "
                 "https://api.example.com/v1: HTTP 503.",
                 Level::warn),
            Pair("Summary provider failed: provider=cli, error=Missing summarization configuration: summary "
                 "provider "
                 "cli.",
                 Level::warn),
            Pair("Summary provider started: provider=local_ollama, model=model-b, transcript_chars=1, "
                 "timeout_sec=1",
                 Level::info),
            Pair("Summary provider failed: provider=local_ollama, error=socket closed", Level::warn)));
}

TEST_F(SummarizationServiceTest, OneProvidersErrorIsItsOwnAndAMissingModuleCountsAsAnAttempt) {
    // With a single entry tried, the caller gets that entry's own error instead of a list of
    // attempts, so its kind can be checked directly.
    settings.summary.providers = {entry("m", SummaryProvider::commandLine)};
    const auto service = makeService();
    try {
        service.summarizeWithMetadata("t", settings, std::nullopt, std::nullopt);
        FAIL() << "expected an error";
    } catch (const SummarizationError& error) {
        EXPECT_EQ(error.kind(), SummarizationError::Kind::missingConfiguration);
        EXPECT_STREQ(error.what(), "Missing summarization configuration: summary provider cli.");
    }
    // With two entries the errors are gathered. The service made above is used again, since
    // settings are passed with each call and scripts are looked up at call time.
    settings.summary.providers = {entry("a", SummaryProvider::openAICompatible),
                                  entry("m", SummaryProvider::commandLine)};
    scripts = {{"a", fail(SummarizationError::emptySummary())}};
    try {
        service.summarizeWithMetadata("t", settings, std::nullopt, std::nullopt);
        FAIL() << "expected an error";
    } catch (const SummaryProvidersFailedError& error) {
        ASSERT_EQ(error.attempts().size(), 2U);
        // No module means no title to ask for, so the provider kind's own name is used.
        EXPECT_EQ(error.attempts()[1].title, "cli");
        // In the interface language, each provider by the name the list shows.
        EXPECT_EQ(localizedSummaryFailure(std::current_exception()),
                  "Scripted openai_compatible: the summary was empty; cli: the settings are incomplete");
    }
}

// A command's failure reads as its exit code and the last line it wrote, cut to a glance.
TEST(SummaryFailureReason, ACommandsFailureIsItsExitCodeAndLastWords) {
    // The function takes an exception pointer, so the error is wrapped first, just as a caught one
    // would be.
    const auto reason = [](const SummarizationError& error) {
        return summaryFailureReason(std::make_exception_ptr(error), false);
    };
    // The line break at the end does not count as a last line: the reason is the last line with
    // text, and "loading" is dropped.
    EXPECT_EQ(reason(SummarizationError::cliFailed(127, "", "loading\nsh: 1: codex: command not found\n",
                                                   "/t", "codex")),
              "exit code 127: sh: 1: codex: command not found");
    // With no output there is only the code, without a trailing colon.
    EXPECT_EQ(reason(SummarizationError::cliFailed(2, "", "", "/t", "x")), "exit code 2");
    // Of 200 letters the first 80 stay, followed by an ellipsis.
    EXPECT_EQ(reason(SummarizationError::cliFailed(1, "", std::string(200, 'e'), "/t", "x")),
              "exit code 1: " + std::string(80, 'e') + "…");
    EXPECT_EQ(reason(SummarizationError::server(500, "https://a.example/v1")), "HTTP 500");
    // The fraction is dropped, so 120.5 reads as 120.
    EXPECT_EQ(reason(SummarizationError::cliTimeout(120.5, "/t", "x")), "no answer within 120 s");
}

TEST_F(SummarizationServiceTest, NoEnabledEntryIsUnavailableWithoutALogLine) {
    // An empty list and a list with only a disabled entry must behave alike.
    for (const bool withDisabledEntry : {false, true}) {
        settings.summary.providers.clear();
        if (withDisabledEntry)
            settings.summary.providers = {entry("a", SummaryProvider::openAICompatible, false)};
        scripts = {{"a", answer("never")}};
        const auto service = makeService();
        try {
            service.summarizeWithMetadata("t", settings, std::nullopt, std::nullopt);
            FAIL() << "expected an error";
        } catch (const SummarizationError& error) {
            EXPECT_EQ(error, SummarizationError::apiUnavailable());
            EXPECT_STREQ(error.what(), "Summary API is unavailable.");
        }
        // Neither list is cleared between the rounds, so both rounds must leave them empty.
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(calls.inputs.empty());
    }
}

TEST_F(SummarizationServiceTest, LaunchLineOfAModuleIsLoggedBeforeItsRunnerStarts) {
    settings.summary.providers = {entry("c", SummaryProvider::commandLine)};
    scripts = {{"c", answer("ok")}};
    // Command-line entries have no module in the default set, so the kind is requested here.
    const auto service = makeService({SummaryProvider::commandLine});
    service.summarizeWithMetadata("t", settings, fs::path("/meeting"), fs::path("/meeting/transcript.txt"));
    // Start, launch line, completion. Checking the size first keeps the index below within range.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], std::make_pair(std::string("Summary CLI launch: cwd=/meeting"), Level::info));

    log.clear();
    service.summarizeWithMetadata("t", settings, fs::path("/meeting"), std::nullopt);
    EXPECT_EQ(log.size(), 2u) << "no launch line without the transcript file";
}

// The values are given by position and reappear in the same order in the expected block below. The
// microphone is all zeros to show that a missing track still prints every field, and the warning
// contains quotes to exercise escaping.
SummaryMetadata sampleMetadata() {
    SummaryMetadata metadata;
    metadata.transcription = {"auto", 2, "auto", 1, 0.35};
    metadata.audio.system = {"recorded", 60, 100, 2, 1};
    metadata.audio.microphone = {"missing", 0, 0, 0, 0};
    metadata.warnings = {"low \"level\""};
    return metadata;
}

TEST_F(SummarizationServiceTest, InputPutsTheMetadataBlockAheadOfTheTranscript) {
    const auto service = makeService();
    const std::string transcript = "  [00:00.000 - 00:01.000] Speaker 1: Hi\n";
    // Without metadata the transcript comes back unchanged, its leading spaces and final line
    // break included.
    EXPECT_EQ(service.summarizationInput(transcript, std::nullopt), transcript);
    // Text values are quoted and numbers are not, and the quotes inside the warning are escaped.
    // The transcript follows the block untouched.
    EXPECT_EQ(service.summarizationInput(transcript, sampleMetadata()),
              "Meeting metadata frontmatter:\n```yaml\n"
              "transcription:\n  speakers_mode: \"auto\"\n  speakers_count: 2\n  system_speakers: \"auto\"\n"
              "  microphone_speakers: 1\n  threshold: 0.35\n"
              "audio:\n  system:\n    status: \"recorded\"\n    duration_sec: 60\n    size_bytes: 100\n"
              "    segments: 2\n    speakers: 1\n"
              "  microphone:\n    status: \"missing\"\n    duration_sec: 0\n    size_bytes: 0\n"
              "    segments: 0\n    speakers: 0\n"
              "warnings:\n  - \"low \\\"level\\\"\"\n```\n\nTranscript:\n" +
                  transcript);
}

TEST_F(SummarizationServiceTest, WriterReplacesTheSummaryWithoutAMomentWithoutOne) {
    const test::TempDir temp;
    // Neither of the two levels exists yet, so the writer has to create both.
    const fs::path folder = temp.path() / "new" / "meeting";
    const auto service = makeService();
    // Only the text differs between calls; the folder and the other arguments stay fixed.
    const auto write = [&](const std::string& text) {
        service.writeSummary(text, folder, {}, 1, 1, "", std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, false);
    };
    write("first");
    // The text must stand on a line of its own, which the line breaks around it check.
    EXPECT_NE(readFileIfExists(folder / "summary.md")->find("\nfirst\n"), std::string::npos);

    // A reader that opens the file while it is being replaced over and over must always find
    // one, whole: the old file is never deleted before the new one takes its place.
    std::atomic<bool> done = false;
    std::atomic<int> missing = 0;
    std::atomic<int> partial = 0;
    // Started after the first write, so the file exists from the reader's first look and a missing
    // one can only come from a replacement.
    std::thread reader([&] {
        while (!done) {
            const auto content = readFileIfExists(folder / "summary.md");
            // A finished summary ends with a blank line, so content without that ending was read
            // before it was complete.
            if (!content)
                ++missing;
            else if (!content->ends_with("\n\n"))
                ++partial;
        }
    });
    for (int i = 0; i < 100; ++i) write("version " + std::to_string(i));
    // Has to be set before the join, because the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(partial, 0);
    EXPECT_NE(readFileIfExists(folder / "summary.md")->find("\nversion 99\n"), std::string::npos);
}

TEST(SummarizationErrorTest, MessagesNameSafeAddressesAndPlainNumbers) {
    // The first error carries code 7, which the message appends as "(curl error 7)"; the second
    // has none, so its text stands alone.
    const HTTPTransportError refused(HTTPTransportError::Reason::cannotConnect, "Could not connect to server",
                                     7);
    const HTTPTransportError plain(HTTPTransportError::Reason::other, "stream ended");
    const std::vector<std::pair<SummarizationError, std::string>> cases = {
        {SummarizationError::missingConfiguration("model"), "Missing summarization configuration: model."},
        {SummarizationError::network(refused, "http://user:pw@127.0.0.1:9/v1/chat?key=k#frag"),
         "Summary API network error for http://127.0.0.1:9/v1/chat: Could not connect to server (curl error "
         "7)"},
        {SummarizationError::network(plain, "https://h/x"),
         "Summary API network error for https://h/x: stream ended"},
        {SummarizationError::server(503, "https://api.example.com/v1/chat?api-version=2"),
         "Summary API server error for https://api.example.com/v1/chat: HTTP 503."},
        {SummarizationError::http(401, "https://h/p#f"),
         "Summary API request failed for https://h/p: HTTP 401."},
        {SummarizationError::lowQualitySummary("too short"),
         "Summary API returned an unusable summary: too short"},
        {SummarizationError::cliFailed(-9, "out\r\nmore", "  ", "/m/transcript.txt", "claude -p"),
         "Summary CLI failed: exit_code=-9, stderr=<empty>, stdout=out | more, transcript=/m/transcript.txt, "
         "command=claude -p"},
        {SummarizationError::cliTimeout(300.7, "/m/t.txt", "codex exec"),
         "Summary CLI timed out after 300s: transcript=/m/t.txt, command=codex exec"},
        {SummarizationError::apiUnavailable(), "Summary API is unavailable."},
        {SummarizationError::invalidResponse(), "Summary API returned an invalid response."},
        {SummarizationError::emptySummary(), "Summary API returned an empty summary."},
    };
    // what() and message() must give the same text for every kind of error.
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.what(), message);
        EXPECT_EQ(error.message(), message);
    }
    EXPECT_EQ(SummarizationError::server(503, "https://h/x?q").statusCode(), 503);
    // The accessor returns the shortened address too, not only the message.
    EXPECT_EQ(SummarizationError::server(503, "https://h/x?q").apiURL(), "https://h/x");
    EXPECT_EQ(SummarizationError::cliFailed(2, "", "", "", "").exitCode(), 2);
}

// Line breaks of either kind split the output; each line is trimmed, empty ones are dropped and
// the rest are joined with " | ". If more than 4000 characters remain, the last 4000 are kept
// behind "... ".
TEST(SummarizationErrorTest, OutputExcerptFlattensLinesAndKeepsTheTail) {
    const std::string longLine(5000, 'x');
    // Exactly at the limit, so it must come back whole and without the leading dots.
    const std::string exact(4000, 'y');
    // The different first letter shows which end is cut: the "a" goes and only "z" remains.
    std::string longWithMarker = "a" + std::string(4999, 'z');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a  \r\n  b\t\r\n \r\n\rc  \n", "a | b | c"},
        {" \t\r\n \n", "<empty>"},
        {"", "<empty>"},
        {longLine, "... " + std::string(4000, 'x')},
        {exact, exact},
        {longWithMarker, "... " + std::string(4000, 'z')},
        // Characters, not bytes: 4001 two-byte letters lose only the first one.
        {[] {
             std::string s;
             // This makes 8002 bytes. A limit counted in bytes would keep only 2000 letters, not
             // 4000.
             for (int i = 0; i < 4001; ++i) s += "é";
             return s;
         }(),
         [] {
             std::string s = "... ";
             for (int i = 0; i < 4000; ++i) s += "é";
             return s;
         }()},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(SummarizationError::outputExcerpt(output), expected);
}

}  // namespace
}  // namespace corvane
