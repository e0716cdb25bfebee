#include "core/process/RunningProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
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

// Wraps posix_spawn's attribute and file-action objects so that every exit path frees them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// Drains a captured standard output on its own thread, so a chatty child never blocks on a
// full pipe while we poll for its exit.
struct RunningProcess::OutputReader {
    OutputReader(int fd, std::size_t limit) : descriptor(fd), limit(limit), thread([this] { run(); }) {}
    ~OutputReader() { finish(); }

    void run() {
        char buffer[65536];
        for (;;) {
            pollfd entry{descriptor.get(), POLLIN, 0};
            const int ready = ::poll(&entry, 1, 100);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) {
                // After the child has exited, a pipe kept open by something it left behind
                // must not hold us: stop once nothing more is waiting.
                if (childExited.load()) return;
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

    SpawnSetup setup;
    if (input.get() >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, input.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (outputWrite.get() >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, outputWrite.get(), STDOUT_FILENO);
    } else if (!(request.inheritOutput && !request.logFile)) {
        posix_spawn_file_actions_adddup2(&setup.actions, log.get(), STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, errorWrite.get() >= 0 ? errorWrite.get() : log.get(),
                                     STDERR_FILENO);
    if (request.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDirectory->c_str());
    }
    // Nothing but the three standard descriptors reaches the tool, whatever we forgot to mark.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Its own group, so a stop reaches its children too; and default signal handling, whatever
    // we block or ignore ourselves.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigfillset(&defaultSignals);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaultSignals);

    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    std::vector<std::string> environment = mergedEnvironment(request.environment);
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> environmentPointers = pointersTo(environment);

    pid_t pid = -1;
    const bool searchPath = program.find('/') == std::string::npos;
    const int result = searchPath ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                                 argvPointers.data(), environmentPointers.data())
                                  : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                                argvPointers.data(), environmentPointers.data());
    if (result != 0) throw ProcessLaunchError("Unable to run " + program + ": " + errnoText(result), result);

    RunningProcess process;
    process.pid_ = pid;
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
      reaped_(other.reaped_),
      waitStatus_(other.waitStatus_),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

RunningProcess& RunningProcess::operator=(RunningProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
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
    return pid_ > 0 && ::kill(-pid_, 0) == 0;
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
