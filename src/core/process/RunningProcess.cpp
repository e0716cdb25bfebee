#include "core/process/RunningProcess.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/UniqueFd.hpp"

extern char** environ;

namespace corvane {

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& additions) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : additions) merged[name] = value;
    std::vector<std::string> out;
    out.reserve(merged.size());
    for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
    return out;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& text : strings) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

int openLogForAppending(const std::filesystem::path& path) {
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        throw ProcessLaunchError(
            "Unable to create the log folder " + path.parent_path().string() + ": " + error.message(),
            error.value());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int saved = errno;
        throw ProcessLaunchError("Unable to open the log file " + path.string() + ": " + errnoText(saved),
                                 saved);
    }
    return fd;
}

// The thread every child is forked from. A parent-death signal follows the thread that forked
// the child, not the process: a child forked by a request or pool thread would be killed when
// that thread ends (a recorder, say). This thread never ends, so the signal comes only when
// the process dies. It blocks every signal, so it never runs a handler meant for the process.
class LauncherThread {
  public:
    static LauncherThread& instance() {
        // Never destroyed: the thread waits on its members until the process ends.
        static LauncherThread* const launcher = new LauncherThread();
        return *launcher;
    }

    // Runs `work` there and returns when it is done; rethrows what it threw.
    void run(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        auto done = task.get_future();
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
        done.get();
    }

  private:
    LauncherThread() {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        std::thread([this] { loop(); }).detach();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    [[noreturn]] void loop() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
};

// The places to try for a program: itself when it names a folder, else each folder of our own
// PATH in order (the default search path when PATH is unset), as the exec functions search.
std::vector<std::string> programCandidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        candidates.push_back((folder.empty() ? std::string(".") : folder) + "/" + program);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return candidates;
}

// Everything the child needs, made before the fork: between fork and exec only calls that are
// safe in a copy of a threaded process are made.
struct ChildPlan {
    pid_t parent = 0;
    int input = -1;   // becomes standard input
    int output = -1;  // becomes standard output; -1 keeps ours
    int error = -1;   // becomes standard error
    const char* workingDirectory = nullptr;
    std::vector<char*> candidates;
    char** argv = nullptr;
    char** envp = nullptr;
    int report = -1;  // the exec failure's errno is written here
};

// Points `target` at `source`; a descriptor that already is the target loses close-on-exec.
bool redirect(int source, int target) {
    if (source == target) return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(source, target) == target;
}

[[noreturn]] void failInChild(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void becomeChild(const ChildPlan& plan) {
    // Dies with us, even by SIGKILL. A parent that died before this call is not there to
    // signal it: we see another parent then.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(plan.report, errno);
    if (::getppid() != plan.parent) ::_exit(127);
    // Its own group, so a stop reaches its children too.
    if (::setpgid(0, 0) != 0) failInChild(plan.report, errno);
    // Default signal handling, whatever we handle, block or ignore ourselves.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (!redirect(plan.input, STDIN_FILENO)) failInChild(plan.report, errno);
    if (plan.output >= 0 && !redirect(plan.output, STDOUT_FILENO)) failInChild(plan.report, errno);
    if (!redirect(plan.error, STDERR_FILENO)) failInChild(plan.report, errno);
    if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0) failInChild(plan.report, errno);
    // Nothing but the three standard descriptors reaches the tool, whatever we forgot to mark;
    // the report pipe closes itself at the exec.
    const auto report = static_cast<unsigned>(plan.report);
    if (report > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, report - 1, 0);
    ::close_range(report + 1, ~0U, 0);

    int error = ENOENT;
    bool denied = false;
    for (char* candidate : plan.candidates) {
        ::execve(candidate, plan.argv, plan.envp);
        error = errno;
        // As the exec functions search: a folder that is missing, not a folder or not ours to
        // enter does not end the search.
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR && error != ELOOP && error != ENAMETOOLONG)
            break;
    }
    failInChild(plan.report, denied && error != ENOEXEC ? EACCES : error);
}

// The guard of a child's process group: only the child itself gets our parent-death signal, so
// what it started (an assistant's workers, say) would outlive a crash of ours. The guard holds
// nothing open, waits for that signal, and then kills the whole group. It runs in the copy of
// the launcher thread, every signal blocked, so a signal sent to our own group does not end it.
[[noreturn]] void becomeGuard(pid_t parent, pid_t group) {
    ::close_range(0, ~0U, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) ::_exit(1);
    sigset_t death;
    sigemptyset(&death);
    sigaddset(&death, SIGTERM);
    // A SIGTERM from anyone else while we live is not our death.
    while (::getppid() == parent) {
        int received = 0;
        ::sigwait(&death, &received);
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

// Forks and execs the plan on the launcher thread, then forks the child's guard; returns the
// child and its guard, or the errno of the failed start (the child is reaped then).
struct Launched {
    pid_t child = -1;
    int error = 0;
    pid_t guard = -1;
};

Launched forkAndExec(const ChildPlan& plan) {
    Launched outcome;
    LauncherThread::instance().run([&] {
        const pid_t pid = ::fork();
        if (pid == 0) becomeChild(plan);
        outcome.child = pid;
        outcome.error = pid < 0 ? errno : 0;
        if (pid < 0) return;
        // Set here as well as in the child, so the group exists before the guard may kill it.
        ::setpgid(pid, pid);
        const pid_t guard = ::fork();
        if (guard == 0) becomeGuard(plan.parent, pid);
        outcome.guard = guard;
    });
    return outcome;
}

// Whether /proc lists a process of `group` that has not ended; true when it cannot be read.
bool groupHasLiveMember(pid_t group) {
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) return true;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const UniqueFd fd(::openat(::dirfd(proc.get()), (std::string(entry->d_name) + "/stat").c_str(),
                                   O_RDONLY | O_CLOEXEC));
        if (!fd) continue;
        char text[512];
        const ssize_t count = ::read(fd.get(), text, sizeof text - 1);
        if (count <= 0) continue;
        text[count] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its last ')'.
        const char* const close = std::strrchr(text, ')');
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

void stopGuard(pid_t guard) {
    if (guard <= 0) return;
    ::kill(guard, SIGKILL);
    if (::waitpid(guard, nullptr, WNOHANG) == 0)
        std::thread([guard] { ::waitpid(guard, nullptr, 0); }).detach();
}

}  // namespace

// Drains a captured standard output on its own thread, so a chatty child never blocks on a
// full pipe while we poll for its exit.
struct RunningProcess::OutputReader {
    OutputReader(int fd, std::size_t limit) : descriptor(fd), limit(limit), thread([this] { run(); }) {}
    ~OutputReader() { finish(); }

    void run() {
        char buffer[65536];
        for (;;) {
            // Read before the poll: what the child wrote before it exited is in the pipe by
            // then, so a poll that finds nothing after it lost nothing. Read after the poll, a
            // child that wrote and exited while this thread waited to run would lose its output.
            const bool exited = childExited.load();
            pollfd entry{descriptor.get(), POLLIN, 0};
            const int ready = ::poll(&entry, 1, 100);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) {
                // After the child has exited, a pipe kept open by something it left behind
                // must not hold us: stop once nothing more is waiting.
                if (exited) return;
                continue;
            }
            // Nor may one that keeps writing: after the exit, drain for a bounded time only.
            if (childExited.load() && std::chrono::steady_clock::now() >= drainDeadline.load()) return;
            const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;
            const auto received = static_cast<std::size_t>(count);
            if (received > limit - text.size()) {
                // Closing our end makes the child's next write fail, so it stops at once even
                // before the runner gets to stop it.
                text.append(buffer, limit - text.size());
                limitExceeded = true;
                descriptor.reset();
                return;
            }
            text.append(buffer, received);
        }
    }

    void markExited() {
        if (childExited.load()) return;
        drainDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        childExited = true;
    }

    std::string finish() {
        markExited();
        if (thread.joinable()) thread.join();
        return text;
    }

    UniqueFd descriptor;
    const std::size_t limit;
    std::atomic<bool> limitExceeded{false};
    std::atomic<bool> childExited{false};
    std::atomic<std::chrono::steady_clock::time_point> drainDeadline{};
    std::string text;
    std::thread thread;
};

RunningProcess RunningProcess::launch(const ProcessRequest& request) {
    const std::string program = request.executable.string();
    if (program.empty()) throw ProcessLaunchError("No program was given to run.", EINVAL);

    UniqueFd log(request.logFile         ? openLogForAppending(*request.logFile)
                 : request.inheritOutput ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                                         : ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (log.get() < 0) {
        const int saved = errno;
        throw ProcessLaunchError("Unable to open /dev/null: " + errnoText(saved), saved);
    }
    UniqueFd outputRead;
    UniqueFd outputWrite;
    UniqueFd errorRead;
    UniqueFd errorWrite;
    const auto makePipe = [](UniqueFd& readEnd, UniqueFd& writeEnd) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            const int saved = errno;
            throw ProcessLaunchError("Unable to make a pipe: " + errnoText(saved), saved);
        }
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    };
    if (request.captureStandardOutput) makePipe(outputRead, outputWrite);
    if (request.captureStandardError) makePipe(errorRead, errorWrite);
    UniqueFd input;
    if (request.standardInput) {
        input.reset(::open(request.standardInput->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (input.get() < 0) {
            const int saved = errno;
            throw ProcessLaunchError(
                "Unable to open " + request.standardInput->string() + ": " + errnoText(saved), saved);
        }
    }

    UniqueFd nullInput;
    if (input.get() < 0) {
        nullInput.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (nullInput.get() < 0) {
            const int saved = errno;
            throw ProcessLaunchError("Unable to open /dev/null: " + errnoText(saved), saved);
        }
    }
    UniqueFd reportRead;
    UniqueFd reportWrite;
    makePipe(reportRead, reportWrite);

    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    std::vector<std::string> environment = mergedEnvironment(request.environment);
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> environmentPointers = pointersTo(environment);
    std::vector<std::string> candidates = programCandidates(program);
    const std::string workingDirectory = request.workingDirectory ? request.workingDirectory->string() : "";

    ChildPlan plan;
    plan.parent = ::getpid();
    plan.input = input.get() >= 0 ? input.get() : nullInput.get();
    if (outputWrite.get() >= 0) {
        plan.output = outputWrite.get();
    } else if (!(request.inheritOutput && !request.logFile)) {
        plan.output = log.get();
    }
    plan.error = errorWrite.get() >= 0 ? errorWrite.get() : log.get();
    plan.workingDirectory = request.workingDirectory ? workingDirectory.c_str() : nullptr;
    for (auto& candidate : candidates) plan.candidates.push_back(candidate.data());
    plan.argv = argvPointers.data();
    plan.envp = environmentPointers.data();
    plan.report = reportWrite.get();

    const Launched launched = forkAndExec(plan);
    const pid_t pid = launched.child;
    if (pid < 0)
        throw ProcessLaunchError("Unable to run " + program + ": " + errnoText(launched.error),
                                 launched.error);
    reportWrite.reset();
    // The pipe closes at a successful exec; before that, the child writes why it failed.
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(reportRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        stopGuard(launched.guard);
        throw ProcessLaunchError("Unable to run " + program + ": " + errnoText(childError), childError);
    }

    RunningProcess process;
    process.pid_ = pid;
    process.guard_ = launched.guard;
    if (request.captureStandardOutput) {
        outputWrite.reset();
        process.output_ = std::make_unique<OutputReader>(outputRead.release(), request.captureLimit);
    }
    if (request.captureStandardError) {
        errorWrite.reset();
        process.error_ = std::make_unique<OutputReader>(errorRead.release(), request.captureLimit);
    }
    return process;
}

RunningProcess::RunningProcess(RunningProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      guard_(std::exchange(other.guard_, -1)),
      reaped_(other.reaped_),
      waitStatus_(other.waitStatus_),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

RunningProcess& RunningProcess::operator=(RunningProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        guard_ = std::exchange(other.guard_, -1);
        reaped_ = other.reaped_;
        waitStatus_ = other.waitStatus_;
        output_ = std::move(other.output_);
        error_ = std::move(other.error_);
    }
    return *this;
}

RunningProcess::~RunningProcess() {
    release();
}

void RunningProcess::release() noexcept {
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        if (::waitpid(pid_, &waitStatus_, WNOHANG) == 0) {
            // Reaped in the background so that a process stuck in the kernel never blocks us.
            std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
        }
        reaped_ = true;
    }
    stopGuard(std::exchange(guard_, -1));
    output_.reset();
    error_.reset();
    pid_ = -1;
}

bool RunningProcess::isRunning() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_ || (result < 0 && errno == ECHILD)) {
        reaped_ = true;
        waitStatus_ = status;
        return false;
    }
    return true;
}

void RunningProcess::signalGroup(int signalNumber) {
    if (pid_ > 0) ::kill(-pid_, signalNumber);
}

bool RunningProcess::outputLimitExceeded() const {
    return (output_ && output_->limitExceeded.load()) || (error_ && error_->limitExceeded.load());
}

bool RunningProcess::groupHasMembers() const {
    // The group keeps the leader's id while any member lives, and that id is not handed out
    // again meanwhile, so this never asks about someone else's processes.
    if (pid_ <= 0 || ::kill(-pid_, 0) != 0) return false;
    // The signal also reaches a dead member not yet collected: one whose parent (the leader) has
    // ended waits for the system's reaper, which may be slow to collect it or never do (a
    // container's first process, say). It writes nothing, so only a live member counts.
    return groupHasLiveMember(pid_);
}

bool RunningProcess::waitForExit(Sleeper& sleeper, const Clock& clock, std::chrono::nanoseconds pollInterval,
                                 std::optional<std::chrono::nanoseconds> timeout, std::stop_token stop) {
    std::optional<std::chrono::system_clock::time_point> deadline;
    if (timeout)
        deadline = clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(*timeout);
    while (isRunning()) {
        if (deadline && clock.now() >= *deadline) return false;
        if (!sleeper.sleepFor(pollInterval, stop)) throw ProcessWaitCancelledError();
    }
    return true;
}

ProcessResult RunningProcess::result() {
    ProcessResult result;
    if (reaped_) {
        if (WIFEXITED(waitStatus_)) result.exitStatus = WEXITSTATUS(waitStatus_);
        if (WIFSIGNALED(waitStatus_)) result.terminatingSignal = WTERMSIG(waitStatus_);
    }
    // Both drains are bounded from the same moment, so together they take no longer than one.
    if (output_) output_->markExited();
    if (error_) error_->markExited();
    if (output_) result.standardOutput = output_->finish();
    if (error_) result.standardError = error_->finish();
    return result;
}

}  // namespace corvane
