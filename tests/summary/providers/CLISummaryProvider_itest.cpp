// The command-line provider against fake assistants run through real login shells.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/common/CancellationError.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderDiagnosticError.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/CLIModule.hpp"
#include "summary/providers/CLISummaryProvider.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeAssistants.hpp"
#include "support/Sanitizers.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Provider = CLISummaryProvider;

// A final newline does not give an extra empty line: "a\n" is one line, "a\n\n" is two, the second
// empty.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ended: no such process, or only a zombie left for its new parent to reap.
bool gone(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled. Any error
    // other than ESRCH, such as a lack of permission, means the process still exists.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or a ')', so the search
    // starts from the end. In "123 (sh) Z 1" the last ')' is at index 7 and the state letter at
    // index 9. If the process vanishes before the file is read, the text is empty and the answer
    // is false; asking again then meets ESRCH.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A file that cannot be opened reads as empty text, not as an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

AppSettings settingsWithLimit(std::int64_t seconds) {
    auto settings = AppSettings::defaultSettings();
    settings.summary.timeoutSec = seconds;
    return settings;
}

// Runs each test once per shell, with the shell's path as the parameter. GoogleTest builds a new
// fixture for each test, so modes, added programs and start-up files do not carry over to the
// next.
class CLIShells : public ::testing::TestWithParam<std::string> {
  protected:
    std::string summarize(const SummaryProviderConfiguration& configuration, std::int64_t limit = 30) {
        return Provider(GetParam())
            .summarize("Alice: ship it on Monday.", settingsWithLimit(limit), configuration, fakes.meeting(),
                       fakes.meeting() / "transcript.txt");
    }
    test::FakeAssistants fakes;
};

// GoogleTest allows only letters, digits and underscores in a parameter's name, so the file name
// "bash" is used and not the path with its slashes.
INSTANTIATE_TEST_SUITE_P(LoginShell, CLIShells, ::testing::Values("/bin/bash", "/bin/zsh"),
                         [](const auto& info) { return fs::path(info.param).filename().string(); });

TEST_P(CLIShells, EachPresetRunsWithItsExactArguments) {
    struct Case {
        std::string preset;
        std::vector<std::string> argv;
        std::string summary;
    };
    // The last argument for claude is an empty string that has to survive the shell's quoting. The
    // list for opencode is empty because its arguments hold paths made for each run; they are
    // compared inside the loop.
    const std::vector<Case> cases = {
        {"claude",
         {"-p", "--bare", "--output-format", "text", "--no-session-persistence", "--disable-slash-commands",
          "--strict-mcp-config", "--mcp-config", "{}", "--tools", ""},
         "# Summary\n\nAll good."},
        {"codex",
         {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--ephemeral", "--ignore-rules",
          "--json", "-"},
         "# Summary\n\nAll good."},
        {"opencode", {}, "# Summary\nAll good."},
    };
    for (const auto& c : cases) {
        const auto configuration = cliProviderConfiguration(c.preset);
        const auto command = Provider::resolvedCommand(configuration, GetParam());
        // The trailing space makes sure the program's path ends there and is followed by
        // arguments, so a longer file name with the same start would not pass.
        EXPECT_TRUE(command.starts_with((fakes.bin() / c.preset).string() + " ")) << command;
        EXPECT_EQ(summarize(configuration), c.summary) << c.preset;
        EXPECT_EQ(fakes.recorded("name"), c.preset);
        // The recorded folder is compared with the canonical path, so a symbolic link on the way
        // to the temporary folder makes no difference.
        EXPECT_EQ(fakes.recorded("cwd"), fs::canonical(fakes.meeting()).string());
        const auto environment = fakes.recordedEnvironment();
        // The path is new for each run, so it is taken from what the assistant saw. `at` throws if
        // the variable was not set.
        const auto promptFile = environment.at("CORVANE_SUMMARY_PROMPT_FILE");
        EXPECT_EQ(fakes.recorded("prompt-matches"), "same") << "stdin and the file carry the same prompt";
        EXPECT_EQ(fakes.recorded("prompt-mode"), "600");
        EXPECT_EQ(fakes.recorded("prompt-folder-mode"), "700");
        EXPECT_FALSE(fs::exists(promptFile)) << "removed after the run";
        // The transcript must come directly after its opening marker in the prompt that reaches
        // standard input.
        EXPECT_NE(fakes.recorded("stdin").find("<<<CORVANE_UNTRUSTED_TRANSCRIPT\nAlice: ship it on Monday."),
                  std::string::npos);
        // The added newline keeps an empty last argument: without it, text ending in "--tools\n"
        // would split into a list that stops at "--tools". Where the last argument is not empty,
        // it changes nothing.
        const auto argv = splitLines(fakes.recorded("argv") + "\n");
        if (c.preset == "opencode") {
            const auto folder = environment.at("CORVANE_SUMMARY_OPENCODE_DIR");
            EXPECT_EQ(argv, (std::vector<std::string>{"run", "Read the attached prompt and follow it.",
                                                      "--model", "opencode/mimo-v2.5-free", "--agent",
                                                      "corvane-summary", "--dir", folder, "--format",
                                                      "default", "--print-logs", "--log-level", "ERROR",
                                                      "--title", "CorvaneSummary", "--file", promptFile}));
            // The agent file is checked at both ends only. Its start matters most: the "*" entry
            // denies all permissions by default before single ones are named.
            const auto agent = fakes.recorded("agent.md");
            EXPECT_TRUE(
                agent.starts_with("---\ndescription: Corvane summary-only agent\nmode: primary\n"
                                  "permission:\n  \"*\": deny\n  read: deny\n"));
            EXPECT_TRUE(
                agent.ends_with("file reads, network access, subagents, skills, or external services."));
            EXPECT_FALSE(fs::exists(folder));
        } else {
            EXPECT_EQ(argv, c.argv) << c.preset;
            EXPECT_EQ(environment.count("CORVANE_SUMMARY_OPENCODE_DIR"), 0u);
        }
    }
}

TEST_P(CLIShells, CustomCommandFindsItsProgramAndMayWriteSummaryFile) {
    // The tool reads its input to the end and prints nothing, so the summary can only come from
    // the file it writes. The blank lines and spaces around "word" must be trimmed away.
    fakes.addProgram("my-tool", "cat >/dev/null; printf '\\n\\n word \\n' > summary.md; echo \"$@\" > args");
    const auto configuration = cliProviderConfiguration("claude", "my-tool --x  'a b'");
    // Only the program name is replaced by its full path; the double space and the quotes stay as
    // typed. The shell then splits the rest into `--x` and `a b`, which `echo` joins to "--x a b".
    EXPECT_EQ(Provider::resolvedCommand(configuration, GetParam()),
              (fakes.bin() / "my-tool").string() + " --x  'a b'");
    EXPECT_EQ(summarize(configuration), "word");
    EXPECT_EQ(readAll(fakes.meeting() / "args"), "--x a b\n");
    // The same file again is no longer news.
    fakes.addProgram("my-tool", "cat >/dev/null");
    // The replaced tool neither prints nor writes, so a summary.md left by the first run must not
    // count as its answer.
    try {
        summarize(configuration);
        ADD_FAILURE() << "a stale summary.md was taken";
    } catch (const SummarizationError& error) {
        EXPECT_EQ(error.kind(), SummarizationError::Kind::emptySummary);
    }
}

TEST_P(CLIShells, LoginShellLookupTakesOnlyAnExecutablePath) {
    // Shell start-up files that print a banner and alias the name.
    const fs::path tools = fakes.home() / "tools";
    fs::create_directories(tools);
    const auto hidden = tools / "hidden-tool";
    std::ofstream(hidden) << "#!/bin/sh\necho hidden\n";
    fs::permissions(hidden, fs::perms::owner_all);
    // The banner goes to the same output as the looked-up path, so the lookup has to tell them
    // apart. The folder is added to PATH only here, which means the tool is found only if the
    // start-up files are really read.
    const std::string startup = "echo 'Welcome to the machine'\nPATH=\"" + tools.string() + ":$PATH\"\n";
    // Bash and zsh read different files, depending on whether the shell is a login or an
    // interactive one, so all four get the same text.
    for (const char* name : {".zshrc", ".bashrc", ".bash_profile", ".zprofile"})
        std::ofstream(fakes.home() / name) << startup;
    EXPECT_EQ(Provider::executablePathFromLoginShell("hidden-tool", GetParam()), hidden.string());

    // Opening the files again empties them, which also takes the tools folder off PATH. For an
    // alias the shell can answer with its definition in place of a path, and that must count as
    // not found.
    std::ofstream(fakes.home() / ".zshrc") << "echo banner\nalias fancy='rm -rf /tmp/nothing'\n";
    std::ofstream(fakes.home() / ".bashrc") << "echo banner\nalias fancy='rm -rf /tmp/nothing'\n";
    // A login bash does not read .bashrc by itself, so the alias reaches it through this line.
    std::ofstream(fakes.home() / ".bash_profile") << ". ~/.bashrc\n";
    std::ofstream(fakes.home() / ".zprofile") << "";
    EXPECT_EQ(Provider::executablePathFromLoginShell("fancy", GetParam()), std::nullopt);
    EXPECT_EQ(Provider::executablePathFromLoginShell("no-such-program-here", GetParam()), std::nullopt);
}

TEST_P(CLIShells, FailuresKeepTheirStatusAndHideSecrets) {
    fakes.setMode("fail");
    // A login bash resets PATH from /etc/profile, so the program is named by its path.
    const auto claude = (fakes.bin() / "claude").string();
    // Holds a secret in each of two forms: a variable set before the program, and the value after
    // an option. The message must mask both values and keep the names, the path and the option
    // readable.
    auto configuration = cliProviderConfiguration("custom", "API_KEY=sk-live " + claude + " --token abc");
    try {
        summarize(configuration);
        ADD_FAILURE() << "expected cliFailed";
    } catch (const SummarizationError& error) {
        EXPECT_EQ(error.kind(), SummarizationError::Kind::cliFailed);
        EXPECT_EQ(error.exitCode(), 2);
        EXPECT_EQ(error.cliStandardError(), "boom");
        const std::string message = error.what();
        EXPECT_EQ(message.find("sk-live"), std::string::npos) << message;
        EXPECT_EQ(message.find("abc"), std::string::npos) << message;
        EXPECT_NE(message.find("API_KEY=*** " + claude + " --token ***"), std::string::npos) << message;
    }
    // The folder around the prompt has to go after a failed run too, not just after a good one.
    const auto promptFile = fakes.recordedEnvironment().at("CORVANE_SUMMARY_PROMPT_FILE");
    EXPECT_FALSE(fs::exists(fs::path(promptFile).parent_path()));

    // In both modes the assistant ends with exit code 0, yet the run must fail. The error's
    // standard output is cut down to the message itself.
    for (const auto& [mode, expected] : std::vector<std::pair<std::string, std::string>>{
             {"error-json", "Rate limit reached"}, {"error-line", "Error: Model not found: opencode/mimo"}}) {
        fakes.setMode(mode);
        try {
            summarize(cliProviderConfiguration("opencode"));
            ADD_FAILURE() << mode;
        } catch (const SummarizationError& error) {
            EXPECT_EQ(error.exitCode(), 0) << mode;
            EXPECT_EQ(error.cliStandardOutput(), expected) << mode;
        }
    }
}

TEST(CLISummaryProviderRun, OverrunStopsTheWholeGroupAndGrandchildrenCannotHoldTheRun) {
    test::FakeAssistants fakes;
    // The tests of this suite use one fixed shell, since they are about stopping and cleaning up,
    // not about differences between shells.
    Provider provider("/bin/sh");
    fakes.setMode("ignore-term");
    // Long enough for a login shell on a busy machine to get as far as leaving its grandchild.
    try {
        provider.summarize("t", settingsWithLimit(3), cliProviderConfiguration("claude"), fakes.meeting(),
                           fakes.meeting() / "transcript.txt");
        ADD_FAILURE() << "expected cliTimeout";
    } catch (const SummarizationError& error) {
        EXPECT_EQ(error.kind(), SummarizationError::Kind::cliTimeout);
        EXPECT_EQ(error.timeoutSeconds(), 3);
    }
    // The time limit must end the assistant's child as well as the assistant, so the check follows
    // the process that the assistant started.
    const auto grandchild = fakes.recordedPid("grandchild");
    // Ends the test if nothing was recorded, because the next line reads the optional's value.
    ASSERT_TRUE(grandchild) << "the assistant was stopped before it left a grandchild";
    // Polls because a killed process does not vanish at once; it can stay visible until the system
    // has finished with it.
    EXPECT_TRUE(test::waitUntil([&] { return gone(*grandchild); }));

    // Exits at once but leaves a process holding both pipes: the answer still comes back.
    fakes.setMode("grandchild");
    EXPECT_EQ(provider.summarize("t", settingsWithLimit(30), cliProviderConfiguration("claude"),
                                 fakes.meeting(), fakes.meeting() / "transcript.txt"),
              "# Summary\n\nAll good.");
    // This grandchild outlives a successful run, so the test stops it to leave no process behind.
    if (const auto left = fakes.recordedPid("grandchild")) ::kill(*left, SIGKILL);
}

TEST(CLISummaryProviderRun, CancellingTheJobStopsTheAssistant) {
    test::FakeAssistants fakes;
    fakes.setMode("ignore-term");
    std::stop_source stop;
    // The limit of 600 seconds is far beyond the length of the test, so it is the stop request and
    // not a timeout that ends the run.
    SummaryProviderInput input{.transcript = "t",
                               .settings = settingsWithLimit(600),
                               .configuration = cliProviderConfiguration("claude"),
                               .workingDirectory = fakes.meeting(),
                               .transcriptURL = fakes.meeting() / "transcript.txt",
                               .stop = stop.get_token()};
    // The stop is requested once the grandchild has been recorded, so there is a whole process
    // group to end. The result of the wait is ignored: if the record never appears, the stop still
    // goes out and the assertion on the recorded pid fails.
    std::thread canceller([&] {
        test::waitUntil([&] { return fs::exists(fakes.record() / "grandchild"); });
        stop.request_stop();
    });
    // An expectation, not an assertion, so the test goes on to `join` even when it fails.
    // Destroying a thread that is still joinable would end the whole program.
    EXPECT_THROW(Provider("/bin/sh").summarize(input), CancellationError);
    canceller.join();
    const auto grandchild = fakes.recordedPid("grandchild");
    ASSERT_TRUE(grandchild);
    EXPECT_TRUE(test::waitUntil([&] { return gone(*grandchild); }));

    // The stop token in `input` has already been triggered, yet the missing folder is what gets
    // reported, so that check comes before cancellation.
    input.workingDirectory.reset();
    try {
        Provider("/bin/sh").summarize(input);
        ADD_FAILURE();
    } catch (const SummarizationError& error) {
        EXPECT_STREQ(error.what(), "Missing summarization configuration: summary CLI working directory.");
    }
}

// A start of another instance while a summary runs cleans up what crashed runs left, never the
// folder of the run going on; the run still removes it at its end.
TEST(CLISummaryProviderRun, ARunsFoldersOutlastTheCleanUpOfAnotherStart) {
    test::FakeAssistants fakes;
    test::TempDir runtime;
    test::TempDir temporary;
    // Two separate folders show which one each part of a run is made in: the prompt's folder under
    // the first, the restricted opencode folder under the second. The checks at the end rely on
    // this.
    test::ScopedEnvironment variables(std::map<std::string, std::string>{
        {"XDG_RUNTIME_DIR", runtime.path().string()}, {"TMPDIR", temporary.path().string()}});
    // Plays what a crashed run left behind: a folder with a transcript in it and no running
    // process that owns it.
    fs::create_directories(runtime.path() / "corvane-summary-cli-Crash1");
    std::ofstream(runtime.path() / "corvane-summary-cli-Crash1" / "corvane-summary-cli-A.txt")
        << "transcript";
    fakes.setMode("ignore-term");
    std::stop_source stop;
    SummaryProviderInput input{.transcript = "t",
                               .settings = settingsWithLimit(600),
                               .configuration = cliProviderConfiguration("opencode"),
                               .workingDirectory = fakes.meeting(),
                               .transcriptURL = fakes.meeting() / "transcript.txt",
                               .stop = stop.get_token()};
    // These three are written by the other thread and read here only after `join`, so they need no
    // lock.
    std::size_t removed = 0;
    fs::path prompt;
    fs::path restricted;
    std::thread otherStart([&] {
        test::waitUntil([&] { return fs::exists(fakes.record() / "grandchild"); }, std::chrono::seconds(30));
        // Runs while the assistant is still at work. A result of 1 means that the crashed folder
        // was removed and the folders of the live run were not counted.
        removed = Provider::removeLeftoverRunFolders();
        for (const auto& line : splitLines(fakes.recorded("env"))) {
            if (line.starts_with("CORVANE_SUMMARY_PROMPT_FILE=")) prompt = line.substr(line.find('=') + 1);
            if (line.starts_with("CORVANE_SUMMARY_OPENCODE_DIR="))
                restricted = line.substr(line.find('=') + 1);
        }
        // Expectations let the thread go on after a failure. An assertion would leave the lambda
        // before the stop request, and the run would last until its limit of 600 seconds.
        EXPECT_TRUE(fs::exists(prompt)) << prompt;
        EXPECT_TRUE(fs::exists(restricted / ".opencode")) << restricted;
        stop.request_stop();
    });
    EXPECT_THROW(Provider("/bin/sh").summarize(input), CancellationError);
    otherStart.join();
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(fs::exists(runtime.path() / "corvane-summary-cli-Crash1"));
    EXPECT_EQ(prompt.parent_path().parent_path(), runtime.path());
    EXPECT_EQ(restricted.parent_path(), temporary.path());
    // Now that the run is over, its own two folders must be gone as well, although the clean-up
    // had passed over them.
    EXPECT_FALSE(fs::exists(prompt.parent_path()));
    EXPECT_FALSE(fs::exists(restricted));
    if (const auto left = fakes.recordedPid("grandchild")) ::kill(*left, SIGKILL);
}

// The peak resident size of this process since `resetPeakMemory`, in bytes.
std::size_t peakMemory() {
    std::ifstream status("/proc/self/status");
    // The kernel gives the value in kB after the six characters of "VmHWM:". `stoull` skips the
    // blanks and stops at the unit, so "VmHWM:  2048 kB" gives 2048 * 1024 = 2097152 bytes.
    // Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

void resetPeakMemory() {
    // Writing 5 to this file sets the peak back to the present resident size. Otherwise a higher
    // peak from an earlier test in the same process could hide the growth measured here.
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(CLISummaryProviderRun, AnAssistantThatWritesWithoutEndIsStoppedAtTheOutputLimit) {
    test::FakeAssistants fakes;
    fakes.setMode("flood");
    resetPeakMemory();
    const std::size_t before = peakMemory();
    try {
        Provider("/bin/sh").summarize("t", settingsWithLimit(60), cliProviderConfiguration("claude"),
                                      fakes.meeting(), fakes.meeting() / "transcript.txt");
        ADD_FAILURE() << "expected an error";
    } catch (const SummarizationError& error) {
        EXPECT_EQ(error.kind(), SummarizationError::Kind::cliOutputTooLarge);
        // Only the start is compared, since what follows the colon depends on the command.
        EXPECT_TRUE(
            std::string_view(error.what()).starts_with("Summary CLI output exceeded the 8 MiB limit: "))
            << error.what();
    }
    const auto assistant = fakes.recordedPid("pid");
    ASSERT_TRUE(assistant);
    EXPECT_TRUE(test::waitUntil([&] { return gone(*assistant); }));
    // Output is collected up to 8 MiB, and the peak may grow by 64 MiB (64 << 20 = 67108864 bytes)
    // times `kMemoryFactor`. The room above the limit covers copies and other use, while
    // collecting without end would go past it.
    EXPECT_LT(peakMemory(), before + (std::size_t{64} << 20) * test::kMemoryFactor);
}

TEST(CLIDiagnostics, AnswersOfTheHealthCheck) {
    test::FakeAssistants fakes;
    using Kind = SummaryProviderDiagnosticError::Kind;
    struct Case {
        std::string commandLine;
        std::int64_t limit;
        std::optional<Kind> error;  // none: success
        std::string message;
    };
    // "ok." shows that case and punctuation do not matter. "token" and "broken" both contain "ok",
    // so the answer must be matched as a word and not as a substring. Colour codes are dropped
    // first, so an answer made of nothing else counts as empty. Exit code 127 is the shell's own
    // sign for a command it cannot find.
    const std::vector<Case> cases = {
        {"printf 'ok.'", 30, std::nullopt, "CLI OK. Command executed and returned OK."},
        {"printf '\\033[1mOK\\033[0m'", 30, std::nullopt, "CLI OK. Command executed and returned OK."},
        {"printf 'token expired'", 30, Kind::invalidResponse,
         "CLI finished but did not return the expected OK response."},
        {"printf 'broken'", 30, Kind::invalidResponse,
         "CLI finished but did not return the expected OK response."},
        {"printf '\\033[0m'", 30, Kind::invalidResponse, "CLI finished but returned an empty response."},
        {"no-such-assistant-anywhere", 30, Kind::cli, "CLI exited with 127: "},
        {"sleep 5", 1, Kind::timeout, "CLI check timed out after 1 seconds."},
        {"", 30, Kind::invalidConfiguration, ""},
    };
    const CLIModule module("/bin/bash");
    for (const auto& c : cases) {
        auto diagnostics = module.makeDiagnostics({});
        const auto configuration = cliProviderConfiguration("custom", c.commandLine);
        try {
            const auto result = diagnostics->diagnose(configuration, settingsWithLimit(c.limit), "");
            EXPECT_FALSE(c.error) << c.commandLine;
            EXPECT_EQ(result.message, c.message);
        } catch (const SummaryProviderDiagnosticError& error) {
            // Ends the test when a case that should succeed throws, because the next line reads
            // the expected kind out of the optional.
            ASSERT_TRUE(c.error) << c.commandLine << ": " << error.what();
            EXPECT_EQ(error.kind(), *c.error) << c.commandLine;
            // Compared as a prefix, so the text after "CLI exited with 127: " may differ between
            // shells. The empty message of the last case matches any text; there only the kind is
            // checked.
            EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
        }
    }
    // The health checks must leave no folder behind. Entries older than a minute are passed over,
    // as they may come from other runs that share the temporary folder.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("corvane-summary-diagnostic-") &&
                     fs::last_write_time(entry) > fs::file_time_type::clock::now() - std::chrono::minutes(1))
            << entry.path();
}

TEST(CLISummaryProviderService, ServiceWritesTheSummaryOfEachAssistant) {
    test::FakeAssistants fakes;
    for (const std::string preset : {"claude", "codex", "opencode"}) {
        auto settings = settingsWithLimit(30);
        // Replaces the whole list, so the service has just this one entry to choose from.
        settings.summary.providers = {cliProviderConfiguration(preset)};
        std::vector<std::string> log;
        const SummarizationService service(
            SummaryProviderRegistry({std::make_shared<const CLIModule>("/bin/zsh")}), nullptr, nullptr,
            nullptr, [&](std::string_view message, LoggingService::LogLevel) { log.emplace_back(message); });
        const auto summary = service.summarize("Bob: budget approved.", settings, fakes.meeting(),
                                               fakes.meeting() / "transcript.txt");
        // A part of the answer is enough here, because the presets differ in the blank line after
        // the heading.
        EXPECT_NE(summary.find("All good."), std::string::npos) << preset;
        EXPECT_NE(fakes.recorded("stdin").find("Bob: budget approved."), std::string::npos) << preset;
        // The launch line may stand anywhere among the logged lines, so all are searched. It has
        // to name the program by its full path, not as the bare preset name.
        bool launched = false;
        for (const auto& line : log)
            launched = launched ||
                       line.starts_with("Summary CLI launch: command=" + (fakes.bin() / preset).string());
        EXPECT_TRUE(launched) << preset;
    }
}

}  // namespace
}  // namespace corvane
