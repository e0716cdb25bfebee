/*
 * Checks that the diagnostics service turns each way a health check can end into a result and a
 * pair of log lines. A scripted module is registered for the command-line provider; the service
 * asks it for a diagnostics object, which notes the key it was given and answers from the shared
 * `Script`. The test swaps the script's answer between cases, so one pair of services, one with a
 * logger and one without, serves the whole table. A provider with no registered module must also
 * end in a failure result instead of an exception.
 */
#include "summary/SummaryProviderDiagnosticsService.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "summary/SummaryProviderDiagnosticError.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;
using Result = SummaryProviderDiagnosticResult;
using Status = Result::Status;
using ::testing::ElementsAre;
using ::testing::Pair;

// Health checks that answer from a script and record what they were given.
struct Script {
    // Must be set before `diagnose` runs, because calling an empty `std::function` throws
    // `std::bad_function_call`. It may also throw, which is how a failing check is played.
    std::function<Result()> answer;
    std::vector<std::string> keys;
};

class ScriptedDiagnostics final : public SummaryProviderDiagnostics {
  public:
    explicit ScriptedDiagnostics(Script& script) : script_(script) {}
    Result diagnose(const SummaryProviderConfiguration&, const AppSettings&,
                    const std::string& key) override {
        script_.keys.push_back(key);
        return script_.answer();
    }

  private:
    // A reference, so the test can change the answer after the services are built. The `Script`
    // has to outlive the modules and the diagnostics made from them.
    Script& script_;
};

class ScriptedModule final : public SummaryProviderModule {
  public:
    explicit ScriptedModule(Script& script) : script_(script) {}
    SummaryProvider id() const override { return SummaryProvider::commandLine; }
    std::string title() const override { return "CLI"; }
    std::string systemImage() const override { return "terminal"; }
    bool allowsMultipleConfigurations() const override { return true; }
    SummaryProviderConfiguration defaultConfiguration() const override { return {.provider = id()}; }
    std::unique_ptr<SummaryProviderRunner> makeRunner(const SummaryProviderRuntimeContext&) const override {
        return nullptr;
    }
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext&) const override {
        // Each call makes a new object, but all of them write to the same script, so the recorded
        // keys add up across calls and services. The method is const, yet the script stays
        // writable through the reference member.
        return std::make_unique<ScriptedDiagnostics>(script_);
    }
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration&, const AppSettings&) const override {
        return {};
    }

  private:
    Script& script_;
};

TEST(SummaryProviderDiagnosticsService, EveryOutcomeIsAResultAndALogLine) {
    Script script;
    std::vector<std::pair<std::string, Level>> log;
    // The logger lambda keeps a reference to `log`, which is therefore declared before the
    // service.
    const SummaryProviderDiagnosticsService withLogger(
        SummaryProviderRegistry({std::make_shared<ScriptedModule>(script)}), nullptr,
        [&](std::string_view message, Level level) { log.emplace_back(message, level); });
    const SummaryProviderDiagnosticsService silent(
        SummaryProviderRegistry({std::make_shared<ScriptedModule>(script)}));
    const SummaryProviderConfiguration cli{.provider = SummaryProvider::commandLine};
    const auto settings = AppSettings::defaultSettings();

    struct Case {
        std::function<Result()> answer;
        Result expected;
        std::string lastLine;
        Level level;
    };
    // A returned failure and a thrown error give the same status but different lines: "completed"
    // with a status and message, or "failed" with the error text. Warnings are still logged at
    // info level; both kinds of failure use warn.
    const std::vector<Case> cases = {
        {[] {
             return Result{Status::success, "Works."};
         },
         {Status::success, "Works."},
         "Summary provider diagnostic completed: provider=cli, status=success, message=Works.",
         Level::info},
        {[] {
             return Result{Status::warning, "Slow."};
         },
         {Status::warning, "Slow."},
         "Summary provider diagnostic completed: provider=cli, status=warning, message=Slow.",
         Level::info},
        {[] {
             return Result{Status::failure, "Broken."};
         },
         {Status::failure, "Broken."},
         "Summary provider diagnostic completed: provider=cli, status=failure, message=Broken.",
         Level::warn},
        {[]() -> Result {
             throw SummaryProviderDiagnosticError(SummaryProviderDiagnosticError::Kind::timeout,
                                                  "Timed out.");
         },
         {Status::failure, "Timed out."},
         "Summary provider diagnostic failed: provider=cli, error=Timed out.",
         Level::warn},
    };
    for (const auto& c : cases) {
        script.answer = c.answer;
        // Without clearing, the lines of earlier cases would pile up and the match on exactly two
        // lines would fail from the second case on.
        log.clear();
        EXPECT_EQ(withLogger.diagnose(cli, settings, "typed-key"), c.expected);
        EXPECT_EQ(silent.diagnose(cli, settings, "typed-key"), c.expected);
        EXPECT_THAT(log, ElementsAre(Pair("Summary provider diagnostic started: provider=cli", Level::info),
                                     Pair(c.lastLine, c.level)));
    }
    // Four cases through two services leave eight entries, and each must be the key as it was
    // passed in.
    EXPECT_THAT(script.keys, ::testing::Each("typed-key"));

    // Only the command-line module is registered, so the lookup itself fails here and no health
    // check runs.
    const SummaryProviderConfiguration ollama{.provider = SummaryProvider::localOllama};
    EXPECT_EQ(
        withLogger.diagnose(ollama, settings, ""),
        (Result{Status::failure, "Missing summarization configuration: summary provider local_ollama."}));
}

}  // namespace
}  // namespace corvane
