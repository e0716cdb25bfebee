// The listener in a process that runs out of descriptors under a flood of connections that are
// never closed. The listener runs in a forked child with a low descriptor limit, so that the
// flood's own sockets (in this process) do not count against it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>

#include "localapi/LocalAPIListener.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "support/Sanitizers.hpp"

using namespace corvane::localapi;
using corvane::test::RawExchange;
using corvane::test::talk;

namespace {

constexpr rlim_t kChildDescriptors = 64;

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const auto n = ::read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t cpuMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000 + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Read through a folder opened beforehand: at its limit the process cannot open it.
std::int64_t threadCount(DIR* tasks) {
    ::rewinddir(tasks);
    std::int64_t count = 0;
    while (const auto* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    return count;
}

// A child process that serves the listener and answers 'c' with its CPU time in microseconds
// and 't' with the number of threads the listener added (a sanitizer's runtime has its own); it
// ends when its command pipe closes.
class ListenerChild {
  public:
    ListenerChild() {
        int commands[2];
        int replies[2];
        if (::pipe(commands) != 0 || ::pipe(replies) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(commands[1]);
            ::close(replies[0]);
            serve(commands[0], replies[1]);
        }
        ::close(commands[0]);
        ::close(replies[1]);
        commandFd_ = commands[1];
        replyFd_ = replies[0];
        std::uint16_t port = 0;
        if (!readAll(replyFd_, &port, sizeof port)) throw std::runtime_error("the child did not start");
        port_ = port;
    }
    ~ListenerChild() {
        ::close(commandFd_);
        ::close(replyFd_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ListenerChild(const ListenerChild&) = delete;
    ListenerChild& operator=(const ListenerChild&) = delete;

    std::uint16_t port() const { return port_; }

    std::int64_t ask(char command) {
        std::int64_t value = -1;
        if (::write(commandFd_, &command, 1) != 1 || !readAll(replyFd_, &value, sizeof value)) return -1;
        return value;
    }

  private:
    // Never returns into the test framework, whatever happens.
    [[noreturn]] static void serve(int commands, int replies) {
        try {
            DIR* tasks = ::opendir("/proc/self/task");
            const rlimit limit{kChildDescriptors, kChildDescriptors};
            if (!tasks || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(1);
            const std::int64_t before = threadCount(tasks);
            LocalAPIListener listener;
            listener.start(0, nullptr, [](const HTTPRequest& request) {
                return HTTPResponse{
                    200, {{"Content-Length", std::to_string(request.path.size())}}, request.path};
            });
            const std::uint16_t port = listener.boundPort().value_or(0);
            [[maybe_unused]] auto written = ::write(replies, &port, sizeof port);
            char command = 0;
            while (::read(commands, &command, 1) == 1) {
                const std::int64_t value = command == 'c' ? cpuMicroseconds() : threadCount(tasks) - before;
                written = ::write(replies, &value, sizeof value);
            }
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int commandFd_ = -1;
    int replyFd_ = -1;
    std::uint16_t port_ = 0;
};

std::string health(std::uint16_t port) {
    return corvane::test::bodyOf(
        talk(port, RawExchange{{"GET /health HTTP/1.1\r\n\r\n"}, false, std::chrono::milliseconds(5000)}));
}

TEST(ListenerFlood, OutOfDescriptorsItWaitsInsteadOfSpinningAndRecovers) {
    ListenerChild child;
    ASSERT_NE(child.port(), 0);
    std::vector<int> flood;
    for (int i = 0; i < 400; ++i)
        if (const int fd = corvane::test::connectLoopback(child.port()); fd >= 0) flood.push_back(fd);
    ASSERT_GT(flood.size(), 2 * kChildDescriptors);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::chrono::milliseconds window(2000);
    const auto cpuBefore = child.ask('c');
    std::this_thread::sleep_for(window);
    const auto cpuUsed = std::chrono::microseconds(child.ask('c') - cpuBefore);
    EXPECT_LT(cpuUsed, window / 10);
    // The flood's idle connections give way to a request even while descriptors are short.
    EXPECT_EQ(health(child.port()), "/health");
    // The accepting and serving thread and the request workers.
    EXPECT_LE(child.ask('t'), 1 + static_cast<std::int64_t>(LocalAPIListenerLimits{}.workerThreads) +
                                  corvane::test::kRuntimeThreads);

    for (const int fd : flood) ::close(fd);
    EXPECT_EQ(health(child.port()), "/health");
}

}  // namespace
