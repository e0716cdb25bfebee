#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"

namespace corvane::localapi {

// A TCP socket made for the listener, not yet bound. Owns the descriptor.
class LoopbackListenSocket {
  public:
    LoopbackListenSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ~LoopbackListenSocket();
    LoopbackListenSocket(const LoopbackListenSocket&) = delete;
    LoopbackListenSocket& operator=(const LoopbackListenSocket&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }
    int release();

  private:
    int fd_;
    std::uint16_t port_;
};

class LocalAPIListenerFactoryProtocol {
  public:
    virtual ~LocalAPIListenerFactoryProtocol() = default;
    // Throws std::system_error when the system refuses a socket.
    virtual std::unique_ptr<LoopbackListenSocket> makeListener(std::uint16_t port) = 0;
};

// IPv4 TCP on 127.0.0.1 only, whatever the settings name as host.
class LocalAPIListenerFactory final : public LocalAPIListenerFactoryProtocol {
  public:
    std::unique_ptr<LoopbackListenSocket> makeListener(std::uint16_t port) override;
};

struct LocalAPIListenerState {
    enum class Kind { setup, ready, waiting, failed, cancelled };
    Kind kind = Kind::setup;
    std::string error;  // for failed
};

// How long a connection may take to deliver its request, how many may be open at once (from
// acceptance until closed, whatever they are doing), and how many requests run at once.
struct LocalAPIListenerLimits {
    std::chrono::milliseconds idleTimeout{10'000};
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds sendTimeout{10'000};
    std::size_t maximumConnections = 128;
    // Until its head is complete a connection is the first to go when a newcomer needs its slot.
    std::chrono::milliseconds headTimeout{10'000};
    std::size_t workerThreads = 8;
    // Paths whose requests run at most that many at once: the others of such a path wait in
    // the queue while requests for other paths pass them, so a slow route never takes every
    // worker.
    std::map<std::string, std::size_t> workersPerPath;
};

// Accepts connections on 127.0.0.1, reads one request from each, hands it to the request
// handler on a small fixed pool of threads and writes the answer. One thread serves accepting,
// reading and writing; stop() does not wait for open connections, which finish on their own.
class LocalAPIListener {
  public:
    using StateHandler = std::function<void(const LocalAPIListenerState&)>;
    using RequestHandler = std::function<HTTPResponse(const HTTPRequest&)>;

    explicit LocalAPIListener(std::shared_ptr<LocalAPIListenerFactoryProtocol> factory =
                                  std::make_shared<LocalAPIListenerFactory>(),
                              LocalAPIListenerLimits limits = {});
    ~LocalAPIListener();
    LocalAPIListener(const LocalAPIListener&) = delete;
    LocalAPIListener& operator=(const LocalAPIListener&) = delete;

    // The same port as the listener in place (running or failed) changes nothing. Throws
    // what the factory throws; a port that cannot be bound is reported as the failed state.
    void start(std::uint16_t port, StateHandler stateHandler, RequestHandler requestHandler);
    void stop();

    std::optional<std::uint16_t> listenerPort() const;
    // The port the socket is bound to (the system's pick for port 0); none unless listening.
    std::optional<std::uint16_t> boundPort() const;

    class Loop;

  private:
    std::shared_ptr<LocalAPIListenerFactoryProtocol> factory_;
    LocalAPIListenerLimits limits_;
    mutable std::mutex mutex_;
    std::shared_ptr<Loop> loop_;
    bool present_ = false;
    std::optional<std::uint16_t> listenerPort_;
    std::optional<std::uint16_t> boundPort_;
};

}  // namespace corvane::localapi
