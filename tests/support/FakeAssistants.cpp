/*
 * Sets up a temporary home and a folder of fake programs, then changes this process's environment
 * so that programs started by name are the fakes. The fakes write what they saw into the record
 * folder, and the `recorded` methods read it back: `recorded` gives a file's text, and the process
 * id and environment readers parse that text further.
 */
#include "support/FakeAssistants.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

namespace corvane::test {

namespace fs = std::filesystem;

FakeAssistants::FakeAssistants() : bin_(dir_ / "bin"), home_(dir_ / "home"), record_(dir_ / "record") {
    fs::create_directories(bin_);
    fs::create_directories(home_);
    fs::create_directories(meeting());
    const fs::path script = ::corvane::test::testDataDirectory() / "support/assistants/fake-assistant.sh";
    for (const char* name : {"claude", "codex", "opencode"}) fs::copy_file(script, bin_ / name);
    const char* path = ::getenv("PATH");
    // Our folder comes first so that the fakes win over installed programs, while the rest of PATH
    // still supplies the ordinary tools.
    environment_.set("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
    environment_.set("HOME", home_.string());
    environment_.set("ZDOTDIR", home_.string());
    environment_.set("FAKE_ASSISTANT_RECORD", record_.string());
    // Values left in the developer's own environment would otherwise change how the fakes or the
    // code under test behave.
    environment_.unset("FAKE_ASSISTANT_MODE");
    environment_.unset("FAKE_ASSISTANT_ANSWER");
    environment_.unset("CORVANE_SUMMARY_OPENCODE_DIR");
    environment_.unset("CORVANE_SUMMARY_PROMPT_FILE");
}

std::string FakeAssistants::recorded(const std::string& name) const {
    std::ifstream in(record_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto out = text.str();
    // Only one line feed goes: "a\n\n" becomes "a\n".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::optional<pid_t> FakeAssistants::recordedPid(const std::string& name) const {
    // The script moves a complete record into place, so an existing file holds the whole id.
    if (!waitUntil([&] { return std::filesystem::exists(record_ / name); })) return std::nullopt;
    const std::string text = recorded(name);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be a number: "4211" passes, "4211x" and an empty record do not. Zero and
    // negative values are refused because `kill` would take them as process groups.
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::map<std::string, std::string> FakeAssistants::recordedEnvironment() const {
    std::map<std::string, std::string> out;
    std::istringstream lines(recorded("env"));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". Lines without one
        // are skipped.
        if (equals != std::string::npos) out[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return out;
}

fs::path FakeAssistants::addProgram(const std::string& name, const std::string& script) const {
    const auto path = bin_ / name;
    // The stream is closed when this statement ends; Linux refuses to execute a file that is still
    // open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

}  // namespace corvane::test
