#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/Sanitizers.hpp"
#if CORVANE_TEST_UNDER_THREAD_SANITIZER || CORVANE_TEST_UNDER_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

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

// The process groups of the children still running: a test that dies before its fixtures end
// (a sanitizer's report, a failed assertion) kills them on its way out.
constexpr std::size_t kGroupSlots = 256;
std::atomic<pid_t> liveGroups[kGroupSlots];

[[maybe_unused]] void killLiveGroups() {
    for (auto& slot : liveGroups)
        if (const pid_t group = slot.load(); group > 0) ::kill(-group, SIGKILL);
}

void rememberGroup(pid_t group) {
    for (auto& slot : liveGroups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return;
    }
}

void forgetGroup(pid_t group) {
    for (auto& slot : liveGroups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

void killLiveGroupsOnSanitizerDeath() {
#if CORVANE_TEST_UNDER_THREAD_SANITIZER || CORVANE_TEST_UNDER_ADDRESS_SANITIZER
    static std::once_flag once;
    std::call_once(once, [] { __sanitizer_set_death_callback(killLiveGroups); });
#endif
}

// Runs `work` on the one thread every child is forked from. A parent-death signal follows the
// thread that forked, not the process: a daemon forked from a test's short-lived thread would
// die with that thread.
void onForkingThread(const std::function<void()>& work) {
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>*> tasks;
    };
    // Never destroyed: the thread waits on it until the process ends.
    static Queue* const queue = [] {
        auto* q = new Queue;
        std::thread([q] {
            while (true) {
                std::unique_lock lock(q->mutex);
                q->changed.wait(lock, [q] { return !q->tasks.empty(); });
                auto* task = q->tasks.front();
                q->tasks.pop_front();
                lock.unlock();
                (*task)();
            }
        }).detach();
        return q;
    }();
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::function<void()> task = [&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    };
    {
        std::lock_guard lock(queue->mutex);
        queue->tasks.push_back(&task);
    }
    queue->changed.notify_all();
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

// Forks the child into its own process group with a parent-death signal, so that it dies with
// this process however this process ends: an ended test never leaves a daemon behind holding
// ctest's output open.
pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& environment, int stdinFd,
            int stdoutFd) {
    killLiveGroupsOnSanitizerDeath();
    auto env = mergedEnvironment(environment);
    auto argvPtrs = pointers(argv);
    auto envPtrs = pointers(env);
    pid_t pid = -1;
    int forkError = 0;
    int execError = 0;
    onForkingThread([&] {
        // The child reports a failed exec through this pipe; a successful exec closes it.
        int errorPipe[2];
        if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
            forkError = errno;
            return;
        }
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here on.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            if (stdinFd >= 0) {
                ::dup2(stdinFd, STDIN_FILENO);
            } else if (const int devNull = ::open("/dev/null", O_RDONLY); devNull >= 0) {
                ::dup2(devNull, STDIN_FILENO);
            }
            if (stdoutFd >= 0) ::dup2(stdoutFd, STDOUT_FILENO);
            ::execvpe(argvPtrs[0], argvPtrs.data(), envPtrs.data());
            const int error = errno;
            [[maybe_unused]] auto n = ::write(errorPipe[1], &error, sizeof error);
            ::_exit(127);
        }
        if (pid < 0) forkError = errno;
        ::close(errorPipe[1]);
        if (pid > 0) {
            // Set from both sides: whichever runs first, the group exists before it is killed.
            ::setpgid(pid, pid);
            rememberGroup(pid);
            ssize_t n;
            while ((n = ::read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
            }
            if (n <= 0) execError = 0;
        }
        ::close(errorPipe[0]);
    });
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::to_string(forkError));
    if (execError != 0) {
        forgetGroup(pid);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::to_string(execError));
    }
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
    forgetGroup(pid_);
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
    forgetGroup(pid);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace corvane::test
