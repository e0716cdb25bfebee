#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// The fake claude, codex and opencode programs first on PATH, with HOME and ZDOTDIR in a
// temporary folder, so a login shell reads no start-up file of the real user. Each run
// records its argv, working folder, environment and standard input under `record()`.
class FakeAssistants {
  public:
    FakeAssistants();

    const std::filesystem::path& bin() const { return bin_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& record() const { return record_; }
    std::filesystem::path meeting() const { return dir_ / "meeting"; }
    // How the fakes answer (see the script); set before a run.
    void setMode(const std::string& mode) { environment_.set("FAKE_ASSISTANT_MODE", mode); }
    // A file of the last run's record, without its final line feed; empty when missing.
    std::string recorded(const std::string& name) const;
    // A process id the last run recorded under `name`, waiting a while for it to appear; none
    // when it never did (the run ended before it got that far).
    std::optional<pid_t> recordedPid(const std::string& name) const;
    // The last run's environment, as NAME -> value.
    std::map<std::string, std::string> recordedEnvironment() const;
    // Writes an executable script into `bin()`.
    std::filesystem::path addProgram(const std::string& name, const std::string& script) const;

  private:
    TempDir dir_{"corvane-assistants"};
    std::filesystem::path bin_;
    std::filesystem::path home_;
    std::filesystem::path record_;
    ScopedEnvironment environment_;
};

}  // namespace corvane::test
