#pragma once
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane::test {

// A daemon that a test fixture starts (an audio server, a bus, a keyring): spawned in its
// own process group and killed with that whole group when the fixture ends, or when the test
// process dies first (a parent-death signal; a sanitizer's report kills the group too).
class ChildProcess {
  public:
    struct Options {
        std::map<std::string, std::string> environment;  // added to (or replacing in) ours
        std::string standardOutputFile;                  // empty: inherit
        std::string standardInput;                       // written to the child's stdin, then closed
    };

    ChildProcess(std::vector<std::string> argv, Options options);
    explicit ChildProcess(std::vector<std::string> argv) : ChildProcess(std::move(argv), Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Exit status, or -1 if it did not end within the time.
    int waitForExit(std::chrono::milliseconds timeout);
    void terminate();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs a command to its end and returns its exit status and standard output.
struct CommandResult {
    int exitStatus = -1;
    std::string output;
};
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {});

// Polls `condition` until it holds or the time is up.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        struct timespec ts {
            0, 20'000'000
        };
        ::nanosleep(&ts, nullptr);
    }
    return condition();
}

}  // namespace corvane::test
