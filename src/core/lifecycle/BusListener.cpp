#include "core/lifecycle/BusListener.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/common/SessionBus.hpp"

namespace corvane {
namespace {

// Written once the thread is to stop, so that its wait for traffic needs no timer: a listener
// that woke to look at its stop token cost an idle application several wakeups a second.
class StopWake {
  public:
    StopWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StopWake() {
        if (fd_ >= 0) ::close(fd_);
    }
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;
    int fd() const { return fd_; }
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
    }

  private:
    int fd_;
};

// Milliseconds until the connection's next deadline (an awaited reply's), -1 for none.
int pollTimeout(sd_bus* bus) {
    std::uint64_t at = 0;
    if (sd_bus_get_timeout(bus, &at) < 0 || at == UINT64_MAX) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
    if (at <= nowUs) return 0;
    // Rounded up, so that the wait never ends just short of the deadline.
    return static_cast<int>(std::min<std::uint64_t>((at - nowUs + 999) / 1'000, 60'000));
}

}  // namespace

void BusListener::Close::operator()(sd_bus* bus) const {
    sd_bus_flush_close_unref(bus);
}

BusListener::BusListener(Bus bus) {
    sd_bus* raw = nullptr;
    const int r = bus == Bus::session ? sd_bus_open_user(&raw) : sd_bus_open_system(&raw);
    if (r < 0)
        throw SessionBusError(std::string(bus == Bus::session ? "Cannot connect to the session bus: "
                                                              : "Cannot connect to the system bus: ") +
                                  std::strerror(-r),
                              -r);
    bus_.reset(raw);
}

BusListener::~BusListener() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void BusListener::serve() {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void BusListener::run(std::stop_token stop) {
    const StopWake stopWake;
    if (stopWake.fd() < 0) {
        // Without it the stop is looked at between waits of a fifth of a second.
        while (!stop.stop_requested()) {
            const int r = sd_bus_process(bus_.get(), nullptr);
            if (r < 0) return;
            if (r == 0 && sd_bus_wait(bus_.get(), 200'000) < 0) return;
        }
        return;
    }
    const std::stop_callback onStop(stop, [&stopWake] { stopWake.wake(); });
    while (!stop.stop_requested()) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) return;  // the connection is gone; nothing more will arrive
        if (r > 0) continue;
        const int fd = sd_bus_get_fd(bus_.get());
        const int events = sd_bus_get_events(bus_.get());
        if (fd < 0 || events < 0) return;
        pollfd fds[] = {{fd, static_cast<short>(events), 0}, {stopWake.fd(), POLLIN, 0}};
        if (::poll(fds, 2, pollTimeout(bus_.get())) < 0 && errno != EINTR) return;
    }
}

}  // namespace corvane
