#include "support/LoopbackHTTPServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace corvane::test {
namespace {

// Checked before each read, so the buffer can pass it by at most one chunk of 8192 bytes.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// `stop()` does not wake the accept loop's poll, so this bounds how long the loop takes to notice
// it.
constexpr int kPollIntervalMs = 50;

std::string lowercase(std::string_view text) {
    std::string out(text);
    // `tolower` is undefined for negative values, hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 425:
            return "Too Early";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        // Keeps the status line complete for codes not listed above.
        default:
            return "Status";
    }
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // `send` may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error; otherwise SIGPIPE could end the test process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until `buffer` holds at least `size` bytes; false when the peer is gone first.
bool readAtLeast(int fd, std::string& buffer, std::size_t size) {
    char chunk[8192];
    while (buffer.size() < size) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed its side, and is also how a read blocked here ends when
        // `stop()` shuts the socket down.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Gives nothing for a malformed, oversized or cut-off request; `serve` then closes the connection
// without a reply, and the request is not recorded.
std::optional<LoopbackHTTPServer::Request> readRequest(int fd) {
    std::string buffer;
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // Asking for one byte more than we have means "wait for whatever comes next".
        if (buffer.size() > kMaxHeaderBytes || !readAtLeast(fd, buffer, buffer.size() + 1))
            return std::nullopt;
    }
    LoopbackHTTPServer::Request request;
    std::string_view head(buffer.data(), headerEnd);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4. With no first space the start wraps to 0, which is harmless as the check below rejects
    // the line.
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    const auto question = request.target.find('?');
    // "/a?x=1" splits into "/a" and "x=1". Without a question mark the path is the whole target.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);

    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        // The last header line has no line end within `head`, so the end of the text closes it.
        const auto end = std::min(rest.find("\r\n"), rest.size());
        const auto line = rest.substr(0, end);
        rest = end == rest.size() ? std::string_view() : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    }

    // The body's size comes from Content-Length alone; without that header the body is empty.
    std::size_t contentLength = 0;
    if (const auto length = request.header("Content-Length")) {
        try {
            contentLength = std::stoul(*length);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Such a client may hold its body back until it sees this interim answer, so it must go out
    // before the body is read.
    if (lowercase(request.header("Expect").value_or("")) == "100-continue" &&
        !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
        return std::nullopt;
    // The reads above may already have taken in the start of the body, or more than the body; the
    // surplus is cut off below.
    std::string body = buffer.substr(headerEnd + 4);
    if (!readAtLeast(fd, body, contentLength)) return std::nullopt;
    body.resize(contentLength);
    request.body = std::move(body);
    return request;
}

}  // namespace

// Names compare without regard to case, and the first match wins.
std::optional<std::string> LoopbackHTTPServer::Request::header(std::string_view name) const {
    const auto wanted = lowercase(name);
    for (const auto& [key, value] : headers)
        if (lowercase(key) == wanted) return value;
    return std::nullopt;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::json(int status, std::string body) {
    return Reply{
        .status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::text(int status, std::string body) {
    return Reply{.status = status,
                 .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                 .body = std::move(body)};
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::tooManyRequests(int retryAfterSeconds,
                                                                     std::string body) {
    return Reply{.status = 429,
                 .headers = {{"Retry-After", std::to_string(retryAfterSeconds)}},
                 .body = std::move(body)};
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::redirect(int status, std::string location) {
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

// The status line and headers go out at once; only the body waits.
LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::slowBody(int status, std::string body,
                                                              std::chrono::milliseconds delay) {
    Reply reply = json(status, std::move(body));
    reply.delayBeforeBody = delay;
    return reply;
}

// The pause comes before each byte, so "abc" with 10 ms takes at least 30 ms.
LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::trickle(int status, std::string body,
                                                             std::chrono::milliseconds pause) {
    Reply reply = json(status, std::move(body));
    reply.pauseBetweenBodyBytes = pause;
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::drop() {
    Reply reply;
    reply.dropConnection = true;
    return reply;
}

LoopbackHTTPServer::LoopbackHTTPServer() {
    // Close-on-exec keeps programs started by the tests from inheriting the socket and holding the
    // port.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; `getsockname` below reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since `close` may overwrite errno.
        const int error = errno;
        ::close(listenFd_);
        throw std::system_error(error, std::generic_category(), "bind 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the descriptor and port it relies on are set. The socket already listens,
    // so clients can connect as soon as the constructor returns.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    stop();
}

void LoopbackHTTPServer::stop() {
    // Makes a later call, such as the destructor's after an explicit `stop()`, do nothing.
    if (stopping_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        // Shutdown wakes threads blocked on these sockets but leaves the descriptors open, as
        // `serve` closes its own. Taking the lock after setting `stopping_` also means a pausing
        // thread either sees the flag or is already waiting for the notification below.
        for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    // Must come before the connection threads are joined, because the accept loop appends to that
    // list.
    if (acceptThread_.joinable()) acceptThread_.join();
    // No thread is added once the accept loop has ended.
    for (auto& thread : connectionThreads_)
        if (thread.joinable()) thread.join();
    ::close(listenFd_);
}

void LoopbackHTTPServer::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void LoopbackHTTPServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string LoopbackHTTPServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHTTPServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts every request since the server started, not just those after this call.
bool LoopbackHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackHTTPServer::acceptLoop() {
    while (!stopping_) {
        pollfd descriptor{.fd = listenFd_, .events = POLLIN, .revents = 0};
        if (::poll(&descriptor, 1, kPollIntervalMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Checked again under the lock: a connection is either registered in time for `stop()` to
        // shut it down, or turned away here.
        if (stopping_) {
            ::close(fd);
            break;
        }
        openConnections_.insert(fd);
        connectionThreads_.emplace_back([this, fd] { serve(fd); });
    }
}

// True when the full time passed, false when the server is stopping, so callers can chain it with
// the next send.
bool LoopbackHTTPServer::pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return !stopping_;
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [&] { return stopping_.load(); });
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::replyFor(const Request& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the reply is chosen, so a test can wait for a request that is still
        // unanswered.
        requests_.push_back(request);
        if (!script_.empty()) {
            Reply reply = std::move(script_.front());
            script_.pop_front();
            changed_.notify_all();
            return reply;
        }
        // Copied so that it runs without the lock; a handler calling `requests()` or `enqueue()`
        // would otherwise deadlock.
        handler = handler_;
    }
    changed_.notify_all();
    return handler ? handler(request) : Reply::text(404, "no scripted reply\n");
}

void LoopbackHTTPServer::serve(int fd) {
    if (const auto request = readRequest(fd)) {
        const Reply reply = replyFor(*request);
        if (!reply.dropConnection && pause(reply.delayBeforeResponse)) {
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                               std::string(reasonPhrase(reply.status)) + "\r\n";
            // A scripted Content-Length is sent as given, and ours is added only when there is
            // none.
            bool hasLength = false;
            for (const auto& [name, value] : reply.headers) {
                head += name + ": " + value + "\r\n";
                hasLength = hasLength || lowercase(name) == "content-length";
            }
            if (!hasLength) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            // Trickling takes precedence when a reply also has a delay before its body.
            if (reply.pauseBetweenBodyBytes.count() > 0) {
                bool open = sendAll(fd, head);
                for (std::size_t i = 0; open && i < reply.body.size(); ++i)
                    open = pause(reply.pauseBetweenBodyBytes) && sendAll(fd, reply.body.substr(i, 1));
            } else if (reply.delayBeforeBody.count() > 0) {
                if (sendAll(fd, head) && pause(reply.delayBeforeBody)) sendAll(fd, reply.body);
            } else {
                sendAll(fd, head + reply.body);
            }
        }
    }
    // The descriptor leaves the set before it is closed, under the same lock. Otherwise its number
    // could be reused by a new connection and `stop()` or the set would mix up the two.
    std::lock_guard lock(mutex_);
    openConnections_.erase(fd);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace corvane::test
