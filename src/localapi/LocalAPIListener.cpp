#include "localapi/LocalAPIListener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

namespace corvane::localapi {

using SteadyTime = std::chrono::steady_clock::time_point;

LoopbackListenSocket::~LoopbackListenSocket() {
    if (fd_ >= 0) ::close(fd_);
}

int LoopbackListenSocket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::unique_ptr<LoopbackListenSocket> LocalAPIListenerFactory::makeListener(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    auto socket = std::make_unique<LoopbackListenSocket>(fd, port);
    // A restart may bind the port while old connections linger in TIME_WAIT; never REUSEPORT,
    // which would let another program share the port.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        throw std::system_error(errno, std::generic_category(), "setsockopt");
    return socket;
}

namespace {

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Sends the answer, then reads what the peer still sends until it closes (bounded), so that
// closing with unread bytes does not reset the connection before the peer has read the answer.
void answerAndClose(int fd, const HTTPResponse& response, std::chrono::milliseconds sendTimeout) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((sendTimeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sendAll(fd, response.encoded());
    ::shutdown(fd, SHUT_WR);
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char scratch[4096];
    std::size_t drained = 0;
    while (drained < (1u << 20)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            drainUntil - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        const auto n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::uint16_t localPortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

class LocalAPIListener::Loop : public std::enable_shared_from_this<LocalAPIListener::Loop> {
  public:
    Loop(int listenFd, LocalAPIListenerLimits limits, RequestHandler requestHandler)
        : listenFd_(listenFd), limits_(limits), requestHandler_(std::move(requestHandler)) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    ~Loop() {
        if (listenFd_ >= 0) ::close(listenFd_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    void run() {
        std::thread([self = shared_from_this()] { self->serve(); }).detach();
    }

    // Closes the listening socket (so the port is free on return) and lets the loop finish
    // the connections it is reading on its own.
    void requestStop() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
        stopped_.wait(lock, [this] { return listenClosed_; });
    }

  private:
    struct Connection {
        int fd;
        std::string buffer;
        SteadyTime acceptedAt;
        SteadyTime lastActivity;
    };

    void serve() {
        while (true) {
            if (stopRequested()) closeListener();
            if (listenFd_ < 0 && connections_.empty()) return;
            std::vector<pollfd> fds;
            fds.push_back({wakeFd_, POLLIN, 0});
            const bool accepting =
                listenFd_ >= 0 && connections_.size() + activeHandlers_.load() < limits_.maximumConnections;
            fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
            for (const auto& connection : connections_) fds.push_back({connection.fd, POLLIN, 0});
            const int ready = ::poll(fds.data(), fds.size(), pollTimeout());
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents) {
                std::uint64_t value;
                [[maybe_unused]] const auto n = ::read(wakeFd_, &value, sizeof value);
            }
            std::size_t index = 2;
            const auto now = std::chrono::steady_clock::now();
            for (auto it = connections_.begin(); it != connections_.end(); ++index) {
                const bool readable = index < fds.size() && fds[index].revents != 0;
                it = readable ? readFrom(it, now) : expireIfLate(it, now);
            }
            if (accepting && (fds[1].revents & POLLIN)) acceptAll();
        }
    }

    bool stopRequested() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void closeListener() {
        std::lock_guard lock(mutex_);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        listenClosed_ = true;
        stopped_.notify_all();
    }

    int pollTimeout() const {
        if (connections_.empty()) return -1;
        auto earliest = SteadyTime::max();
        for (const auto& c : connections_)
            earliest = std::min(
                {earliest, c.lastActivity + limits_.idleTimeout, c.acceptedAt + limits_.requestTimeout});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            earliest - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, wait.count()) + 1);
    }

    void acceptAll() {
        while (connections_.size() + activeHandlers_.load() < limits_.maximumConnections) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            const auto now = std::chrono::steady_clock::now();
            connections_.push_back({fd, {}, now, now});
        }
    }

    using Iterator = std::list<Connection>::iterator;

    Iterator expireIfLate(Iterator it, SteadyTime now) {
        if (now < it->lastActivity + limits_.idleTimeout && now < it->acceptedAt + limits_.requestTimeout)
            return std::next(it);
        return refuse(it);
    }

    Iterator refuse(Iterator it) {
        const int fd = it->fd;
        const auto timeout = limits_.sendTimeout;
        std::thread([fd, timeout] { answerAndClose(fd, HTTPResponse::badRequest(), timeout); }).detach();
        return connections_.erase(it);
    }

    Iterator readFrom(Iterator it, SteadyTime now) {
        char chunk[65536];
        const auto n = ::recv(it->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return expireIfLate(it, now);
        if (n <= 0) return refuse(it);  // the peer finished sending, or the read failed
        it->buffer.append(chunk, static_cast<std::size_t>(n));
        it->lastActivity = now;
        auto result = HTTPRequestParser::parseRequest(it->buffer);
        if (result.kind == HTTPRequestParseResult::Kind::invalid) return refuse(it);
        if (result.kind == HTTPRequestParseResult::Kind::incomplete) return expireIfLate(it, now);
        auto request = std::move(*result.request);
        request.localPort = localPortOf(it->fd);
        const int fd = it->fd;
        ++activeHandlers_;
        std::thread([self = shared_from_this(), fd, request = std::move(request)] {
            HTTPResponse response;
            try {
                response = self->requestHandler_(request);
            } catch (...) {
                response = {500, {{"Content-Length", "0"}, {"Connection", "close"}}, ""};
            }
            answerAndClose(fd, response, self->limits_.sendTimeout);
            --self->activeHandlers_;
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(self->wakeFd_, &one, sizeof one);
        }).detach();
        return connections_.erase(it);
    }

    int listenFd_;
    int wakeFd_ = -1;
    LocalAPIListenerLimits limits_;
    RequestHandler requestHandler_;
    std::list<Connection> connections_;
    std::atomic<std::size_t> activeHandlers_{0};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool listenClosed_ = false;
};

LocalAPIListener::LocalAPIListener(std::shared_ptr<LocalAPIListenerFactoryProtocol> factory,
                                   LocalAPIListenerLimits limits)
    : factory_(std::move(factory)), limits_(limits) {}

LocalAPIListener::~LocalAPIListener() {
    stop();
}

void LocalAPIListener::start(std::uint16_t port, StateHandler stateHandler, RequestHandler requestHandler) {
    std::lock_guard lock(mutex_);
    if (present_ && listenerPort_ == port) return;
    if (loop_) loop_->requestStop();
    loop_.reset();
    present_ = false;
    listenerPort_.reset();
    boundPort_.reset();

    auto socket = factory_->makeListener(port);
    present_ = true;
    listenerPort_ = port;
    if (stateHandler) stateHandler({LocalAPIListenerState::Kind::setup, {}});
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(socket->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket->fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket->fd(), SOMAXCONN) != 0) {
        // Recorded with its port all the same: the same settings do not retry it.
        if (stateHandler) stateHandler({LocalAPIListenerState::Kind::failed, std::strerror(errno)});
        return;
    }
    boundPort_ = localPortOf(socket->fd());
    auto loop = std::make_shared<Loop>(socket->fd(), limits_, std::move(requestHandler));
    socket->release();
    loop->run();
    loop_ = std::move(loop);
    if (stateHandler) stateHandler({LocalAPIListenerState::Kind::ready, {}});
}

void LocalAPIListener::stop() {
    std::lock_guard lock(mutex_);
    if (loop_) loop_->requestStop();
    loop_.reset();
    present_ = false;
    listenerPort_.reset();
    boundPort_.reset();
}

std::optional<std::uint16_t> LocalAPIListener::listenerPort() const {
    std::lock_guard lock(mutex_);
    return listenerPort_;
}

std::optional<std::uint16_t> LocalAPIListener::boundPort() const {
    std::lock_guard lock(mutex_);
    return boundPort_;
}

}  // namespace corvane::localapi
