#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::test {
namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& environment, int stdinFd,
            int stdoutFd) {
    auto env = mergedEnvironment(environment);
    auto argvPtrs = pointers(argv);
    auto envPtrs = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argvPtrs[0], &actions, &attr, argvPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::to_string(rc));
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) {
    int inPipe[2] = {-1, -1};
    if (!options.standardInput.empty() && ::pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int outFd = -1;
    if (!options.standardOutputFile.empty()) {
        outFd = ::open(options.standardOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (outFd < 0) throw std::runtime_error("cannot open " + options.standardOutputFile);
    }
    pid_ = spawn(std::move(argv), options.environment, inPipe[0], outFd);
    if (outFd >= 0) ::close(outFd);
    if (inPipe[0] >= 0) {
        ::close(inPipe[0]);
        const auto& data = options.standardInput;
        [[maybe_unused]] auto n = ::write(inPipe[1], data.data(), data.size());
        ::close(inPipe[1]);
    }
}

ChildProcess::~ChildProcess() {
    terminate();
}

bool ChildProcess::running() {
    if (reaped_) return false;
    const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return !reaped_;
}

int ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (!waitUntil([&] { return !running(); }, timeout)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void ChildProcess::terminate() {
    if (pid_ <= 0) return;
    if (!reaped_) {
        ::kill(-pid_, SIGTERM);
        if (waitForExit(std::chrono::seconds(3)) < 0) {
            ::kill(-pid_, SIGKILL);
            waitForExit(std::chrono::seconds(3));
        }
    }
    ::kill(-pid_, SIGKILL);  // helpers the daemon left in its group
    pid_ = -1;
}

CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment) {
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(argv, environment, -1, outPipe[1]);
    ::close(outPipe[1]);
    CommandResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(outPipe[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(outPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace corvane::test
