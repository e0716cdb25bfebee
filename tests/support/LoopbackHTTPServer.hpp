#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::test {

// A small HTTP/1.1 server on 127.0.0.1 for integration tests: it answers from a script (then
// from a handler), can misbehave on purpose (delays, slow bodies, dropped connections), and
// records every request it read. One thread accepts; each connection gets its own thread and
// one request; every answer closes the connection.
class LoopbackHTTPServer {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        std::string method;
        std::string target;  // as sent: path and query
        std::string path;
        std::string query;  // without "?"
        Headers headers;
        std::string body;
        // First header of that name, case-insensitively.
        std::optional<std::string> header(std::string_view name) const;
    };

    struct Reply {
        int status = 200;
        Headers headers;
        std::string body;
        // Nothing is sent for this long after the request was read.
        std::chrono::milliseconds delayBeforeResponse{0};
        // The status line and headers go out at once, the body only after this long.
        std::chrono::milliseconds delayBeforeBody{0};
        // The body goes out one byte at a time, this long apart.
        std::chrono::milliseconds pauseBetweenBodyBytes{0};
        // Close the connection after reading the request, without a byte of answer.
        bool dropConnection = false;

        static Reply json(int status, std::string body);
        static Reply text(int status, std::string body);
        static Reply tooManyRequests(int retryAfterSeconds, std::string body = {});
        static Reply redirect(int status, std::string location);
        static Reply slowBody(int status, std::string body, std::chrono::milliseconds delay);
        static Reply trickle(int status, std::string body, std::chrono::milliseconds pause);
        static Reply drop();
    };

    using Handler = std::function<Reply(const Request&)>;

    // Listens on 127.0.0.1 at a free port. Unscripted requests get 404 until a handler is set.
    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    // Answers for the next requests, in order; the handler answers once they are used up.
    void enqueue(Reply reply);
    void setHandler(Handler handler);

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // True once `count` requests were read, false when `timeout` passed first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops accepting, cuts open connections short and joins every thread; idempotent.
    void stop();

  private:
    void acceptLoop();
    void serve(int fd);
    Reply replyFor(const Request& request);
    // False when the server is stopping.
    bool pause(std::chrono::milliseconds duration);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Reply> script_;
    Handler handler_;
    std::vector<Request> requests_;
    std::set<int> openConnections_;
    std::vector<std::thread> connectionThreads_;
    std::thread acceptThread_;
};

}  // namespace corvane::test
