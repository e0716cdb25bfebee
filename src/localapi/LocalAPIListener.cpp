/*
 * Serves HTTP on a loopback port with one thread that polls the sockets and a set of workers that
 * run the request handler. A connection is read until its request is complete, waits while a
 * worker handles it, is written to, and is drained before it closes, so it carries one request
 * only. Requests and answers cross between the threads in two queues under one mutex, and an
 * eventfd wakes the poll when an answer or a stop is waiting. The outer listener starts and
 * replaces these loops; a stopped loop frees its port first and then finishes its connections in
 * the background.
 */
#include "localapi/LocalAPIListener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <system_error>
#include <thread>

namespace corvane::localapi {

using SteadyTime = std::chrono::steady_clock::time_point;

LoopbackListenSocket::~LoopbackListenSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// Hands the descriptor to the caller, who must close it from then on; the destructor sees -1 and
// leaves it alone.
int LoopbackListenSocket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::unique_ptr<LoopbackListenSocket> LocalAPIListenerFactory::makeListener(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // Owned from here on, so the throw below closes the descriptor.
    auto socket = std::make_unique<LoopbackListenSocket>(fd, port);
    // A restart may bind the port while old connections linger in TIME_WAIT; never REUSEPORT,
    // which would let another program share the port.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        throw std::system_error(errno, std::generic_category(), "setsockopt");
    return socket;
}

namespace {

// After the answer, what the peer still sends is read and dropped for a while, so that closing
// with unread bytes does not reset the connection before the peer has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);
// 1 MiB, counted for each connection: a peer that sends without pause cannot hold the loop longer.
constexpr std::size_t kDrainLimit = 1u << 20;
// While the system has no descriptor to give, pending connections wait in the backlog.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// After this many newcomers the loop goes back to the connections it already has; the rest stay in
// the backlog until the next turn.
constexpr int kAcceptsPerTurn = 64;
constexpr std::size_t kReadChunk = 65536;

// The port the kernel really gave the socket, in host byte order, or 0 when it cannot be told.
std::uint16_t localPortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// Out of descriptors or kernel memory: retrying at once would fail the same way.
bool isResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The cast cuts off fractions, so one is added to avoid waking just before the deadline and
// polling again for nothing: 2.7 ms left becomes 3. A deadline 5 ms past gives -4, clamped to 0.
// The upper bound of a minute only costs an extra turn of the loop.
int millisecondsUntil(SteadyTime deadline, SteadyTime now) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait + 1, 0, 60'000));
}

}  // namespace

// Held by its own detached threads through shared_ptr, so it outlives the listener that made it,
// and its descriptors close when the last thread and the listener have let go.
class LocalAPIListener::Loop : public std::enable_shared_from_this<LocalAPIListener::Loop> {
  public:
    // Takes over listenFd only when construction succeeds: if eventfd fails, the destructor does
    // not run and the caller still owns the socket.
    Loop(int listenFd, LocalAPIListenerLimits limits, RequestHandler requestHandler)
        : listenFd_(listenFd), limits_(limits), requestHandler_(std::move(requestHandler)) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    ~Loop() {
        if (listenFd_ >= 0) ::close(listenFd_);
        for (const auto& connection : connections_) ::close(connection.fd);
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    // Cannot be part of the constructor, because shared_from_this needs the object to be owned by
    // a shared_ptr already.
    void run() {
        const auto workers = std::max<std::size_t>(1, limits_.workerThreads);
        for (std::size_t i = 0; i < workers; ++i)
            std::thread([self = shared_from_this()] { self->work(); }).detach();
        std::thread([self = shared_from_this()] { self->serve(); }).detach();
    }

    // Closes the listening socket (so the port is free on return) and lets the loop finish
    // the connections it holds on its own.
    void requestStop() {
        // The lock is given up while waiting, which the serving thread needs in order to see the
        // flag and close the socket. Calling this from the serving thread would wait for itself.
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake();
        stopped_.wait(lock, [this] { return listenClosed_; });
    }

  private:
    enum class Phase { reading, handling, writing, draining };

    // Belongs to the serving thread; workers know a connection by its id only.
    struct Connection {
        // Never given twice, unlike a descriptor, which the system hands out again as soon as it
        // is closed.
        std::uint64_t id;
        int fd;
        SteadyTime acceptedAt;
        SteadyTime lastActivity;
        Phase phase = Phase::reading;
        bool headComplete = false;
        std::string bytes;      // received while reading, to send while writing
        std::size_t done = 0;   // bytes sent while writing, dropped while draining
        SteadyTime deadline{};  // of writing or draining
        bool continueSent = false;
    };
    using Iterator = std::list<Connection>::iterator;

    struct Job {
        std::uint64_t id;
        HTTPRequest request;
        bool confined = false;  // its path has a number of workers of its own
    };
    struct Answer {
        std::uint64_t id;
        std::string bytes;
    };

    // Under mutex_.
    bool mayStart(const Job& job) const {
        // The limit is looked up with at(), which is fine because a job is marked confined only
        // when its path is in that map. A configured 0 counts as 1, or its requests would wait
        // forever.
        if (!job.confined) return true;
        const auto running = running_.find(job.request.path);
        return running == running_.end() ||
               running->second < std::max<std::size_t>(1, limits_.workersPerPath.at(job.request.path));
    }

    void wake() {
        const std::uint64_t one = 1;
        // A failed write needs no handling: it means the counter is full, and then the poll wakes
        // anyway.
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }

    void work() {
        while (true) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                // Set by the wait condition under the lock, so it still points at the chosen job
                // after the wait. Taking the first job that may start, not simply the first, lets
                // others pass a path whose workers are all busy.
                auto next = jobs_.end();
                jobsReady_.wait(lock, [&] {
                    next =
                        std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return mayStart(j); });
                    return next != jobs_.end() || finished_;
                });
                // Nothing to start here means finished_ is set. That happens only after the last
                // connection is gone, so no request is left behind.
                if (next == jobs_.end()) return;
                job = std::move(*next);
                jobs_.erase(next);
                if (job.confined) ++running_[job.request.path];
            }
            HTTPResponse response;
            // An answer must come out whatever the handler does: a connection being handled has no
            // timeout and would otherwise stay open for good, and a stopped loop would never end.
            try {
                response = requestHandler_(job.request);
            } catch (...) {
                response = {500, {{"Content-Length", "0"}, {"Connection", "close"}}, ""};
            }
            {
                std::lock_guard lock(mutex_);
                answers_.push_back({job.id, response.encoded()});
                // This worker looks at the queue again at once: a request of the same path
                // that waited for the turn is taken up without a wake-up.
                if (job.confined) --running_[job.request.path];
            }
            wake();
        }
    }

    void serve() {
        while (true) {
            // Stop and answers are looked at before polling. If either arrives just after this
            // check, the eventfd is already readable and the poll returns at once.
            if (stopRequested()) closeListener();
            collectAnswers();
            if (listenFd_ < 0 && connections_.empty()) break;
            const auto before = std::chrono::steady_clock::now();
            // While paused, or full with no slot to free, the listening socket is left out of the
            // poll; a waiting newcomer would make it return immediately again and again.
            const bool accepting = listenFd_ >= 0 && before >= acceptPausedUntil_ &&
                                   (connections_.size() < limits_.maximumConnections || evictable() != end());
            // Slot 0 is the wake-up, slot 1 the listener, and connection i has slot i + 2. poll
            // ignores negative descriptors, so entries that are not wanted keep their place and
            // the numbering holds.
            std::vector<pollfd> fds;
            fds.reserve(connections_.size() + 2);
            fds.push_back({wakeFd_, POLLIN, 0});
            fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
            for (const auto& c : connections_) {
                const short events = c.phase == Phase::writing ? POLLOUT : POLLIN;
                fds.push_back({c.phase == Phase::handling ? -1 : c.fd, events, 0});
            }
            const int ready = ::poll(fds.data(), fds.size(), pollTimeout(before));
            // An interrupted poll goes on below with no socket treated as ready, so late
            // connections still expire.
            if (ready < 0 && errno != EINTR) {
                // Not expected; never a reason to leave the connections or the stop waiting.
                std::this_thread::sleep_for(kAcceptBackoff);
                continue;
            }
            if (ready > 0 && fds[0].revents) {
                // One read resets the counter, however many wake-ups it gathered; the answers
                // themselves are collected at the top of the next turn.
                std::uint64_t value;
                [[maybe_unused]] const auto n = ::read(wakeFd_, &value, sizeof value);
            }
            // Taken again because the poll may have waited long; the earlier time would miss
            // deadlines that passed meanwhile.
            const auto now = std::chrono::steady_clock::now();
            std::size_t index = 2;
            // Each step returns the iterator to go on with, since it may erase the connection.
            // Nothing is added to the list during this walk, or the slots would no longer match.
            for (auto it = connections_.begin(); it != connections_.end(); ++index) {
                const bool active = ready > 0 && fds[index].revents != 0;
                it = active ? serveReady(it, now) : expireIfLate(it, now);
            }
            // Last in the turn, so that connections which just completed their head are no longer
            // up for eviction.
            if (accepting && ready > 0 && (fds[1].revents & POLLIN)) acceptPending(now);
        }
        std::lock_guard lock(mutex_);
        // Lets the idle workers leave, and with them their hold on this object.
        finished_ = true;
        jobsReady_.notify_all();
    }

    bool stopRequested() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void closeListener() {
        std::lock_guard lock(mutex_);
        // The descriptor is closed before listenClosed_ is set, so whoever waits in requestStop
        // can bind the same port right after. Later turns of a stopping loop find -1 and close
        // nothing twice.
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        listenClosed_ = true;
        stopped_.notify_all();
    }

    Iterator end() { return connections_.end(); }

    // The connection that a newcomer may take the slot of: one whose answer is out already,
    // else the oldest that has not completed its request head.
    Iterator evictable() {
        // Connections being handled or written to are never chosen, nor one that has its head and
        // is still sending a body.
        auto oldest = end();
        for (auto it = connections_.begin(); it != end(); ++it) {
            if (it->phase == Phase::draining) return it;
            if (it->phase == Phase::reading && !it->headComplete &&
                (oldest == end() || it->acceptedAt < oldest->acceptedAt))
                oldest = it;
        }
        return oldest;
    }

    bool evictOne() {
        const auto it = evictable();
        if (it == end()) return false;
        // A draining connection has had its answer; only one still reading is told 400.
        if (it->phase == Phase::reading) sendNow(it->fd, HTTPResponse::badRequest().encoded());
        close(it);
        return true;
    }

    int pollTimeout(SteadyTime now) const {
        // The nearest of all deadlines decides the wait. Connections being handled add none, since
        // their answer wakes the loop, and without any deadline the poll waits without limit (-1).
        auto earliest = SteadyTime::max();
        if (listenFd_ >= 0 && acceptPausedUntil_ > now) earliest = acceptPausedUntil_;
        for (const auto& c : connections_) {
            if (c.phase == Phase::reading) {
                earliest = std::min(
                    {earliest, c.lastActivity + limits_.idleTimeout, c.acceptedAt + limits_.requestTimeout});
                if (!c.headComplete) earliest = std::min(earliest, c.acceptedAt + limits_.headTimeout);
            } else if (c.phase != Phase::handling) {
                earliest = std::min(earliest, c.deadline);
            }
        }
        return earliest == SteadyTime::max() ? -1 : millisecondsUntil(earliest, now);
    }

    void acceptPending(SteadyTime now) {
        for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
            if (connections_.size() >= limits_.maximumConnections && !evictOne()) return;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // The newcomer hung up before it was accepted, or a signal came in; the next one
                // may be fine.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // The backlog is empty.
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                // A slot of our own that nobody uses yet is worth a retry; otherwise wait.
                if (isResourceShortage(errno) && evictOne()) continue;
                acceptPausedUntil_ = now + kAcceptBackoff;
                return;
            }
            connections_.push_back({nextID_++, fd, now, now, Phase::reading, false, {}, 0, {}});
            // A request that came with the connection is read before the next newcomer could
            // count it as idle.
            serveReady(std::prev(end()), now);
        }
    }

    // Reading has three limits: silence since the last bytes, the age of the whole request, and a
    // separate age limit until the head is complete. Handling has none, and the later phases share
    // one fixed deadline.
    Iterator expireIfLate(Iterator it, SteadyTime now) {
        switch (it->phase) {
            case Phase::reading:
                if (now >= it->lastActivity + limits_.idleTimeout ||
                    now >= it->acceptedAt + limits_.requestTimeout ||
                    (!it->headComplete && now >= it->acceptedAt + limits_.headTimeout))
                    return refuse(it, now);
                return std::next(it);
            case Phase::handling:
                return std::next(it);
            case Phase::writing:
            case Phase::draining:
                return now >= it->deadline ? close(it) : std::next(it);
        }
        return std::next(it);
    }

    Iterator serveReady(Iterator it, SteadyTime now) {
        switch (it->phase) {
            case Phase::reading:
                return readFrom(it, now);
            case Phase::writing:
                return writeTo(it, now);
            case Phase::draining:
                return drain(it, now);
            case Phase::handling:
                break;
        }
        return std::next(it);
    }

    // One attempt without waiting; what does not fit or fails is lost, so it suits only short
    // answers. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, which would end the process.
    static std::size_t sendNow(int fd, std::string_view bytes) {
        const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    Iterator close(Iterator it) {
        ::close(it->fd);
        return connections_.erase(it);
    }

    // The 400 answer is small enough for an empty send buffer; no thread waits on it.
    Iterator refuse(Iterator it, SteadyTime now) {
        sendNow(it->fd, HTTPResponse::badRequest().encoded());
        return finishSending(it, now);
    }

    // Ends our side first, so the peer sees the end of the answer while we still read. The buffer
    // is freed now rather than kept for the whole drain time.
    Iterator finishSending(Iterator it, SteadyTime now) {
        ::shutdown(it->fd, SHUT_WR);
        it->phase = Phase::draining;
        it->bytes.clear();
        it->bytes.shrink_to_fit();
        it->done = 0;
        it->deadline = now + kDrainTime;
        return drain(it, now);
    }

    Iterator drain(Iterator it, SteadyTime now) {
        char scratch[4096];
        while (true) {
            const auto n = ::recv(it->fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            // Nothing more for now: the connection stays until more comes, the peer closes or the
            // deadline passes.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return now >= it->deadline ? close(it) : std::next(it);
            if (n <= 0) return close(it);
            it->done += static_cast<std::size_t>(n);
            if (it->done >= kDrainLimit) return close(it);
        }
    }

    // Resumes where the last call stopped: if 65,536 of 100,000 bytes went out, done makes the
    // next send start with the remaining 34,464. The deadline was set when the answer arrived and
    // is not extended by progress, so a peer that reads very slowly is cut off.
    Iterator writeTo(Iterator it, SteadyTime now) {
        while (it->done < it->bytes.size()) {
            const auto n = ::send(it->fd, it->bytes.data() + it->done, it->bytes.size() - it->done,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return now >= it->deadline ? close(it) : std::next(it);
            if (n <= 0) return close(it);
            it->done += static_cast<std::size_t>(n);
        }
        return finishSending(it, now);
    }

    Iterator readFrom(Iterator it, SteadyTime now) {
        char chunk[kReadChunk];
        // One read per turn, so a large upload does not keep the others waiting; poll reports the
        // socket again while bytes remain.
        const auto n = ::recv(it->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return expireIfLate(it, now);
        if (n <= 0) return refuse(it, now);  // the peer finished sending, or the read failed
        it->bytes.append(chunk, static_cast<std::size_t>(n));
        it->lastActivity = now;
        // Parses everything received so far from the beginning each time; no parser state is kept
        // between reads.
        auto result = HTTPRequestParser::parseRequest(it->bytes);
        if (result.kind == HTTPRequestParseResult::Kind::invalid) return refuse(it, now);
        if (result.kind == HTTPRequestParseResult::Kind::unsupported) {
            sendNow(it->fd, HTTPResponse::notImplemented().encoded());
            return finishSending(it, now);
        }
        if (result.kind == HTTPRequestParseResult::Kind::tooLarge) {
            sendNow(it->fd, HTTPResponse::contentTooLarge(HTTPRequestParser::maximumBodySize).encoded());
            return finishSending(it, now);
        }
        if (result.kind == HTTPRequestParseResult::Kind::incomplete) {
            // From here on the head timeout no longer applies and the connection cannot be
            // evicted; the idle and request timeouts still hold.
            it->headComplete = it->bytes.find("\r\n\r\n") != std::string::npos;
            // A client that waits for leave to send its body gets it at once.
            if (result.expectsContinue && !it->continueSent) {
                sendNow(it->fd, "HTTP/1.1 100 Continue\r\n\r\n");
                it->continueSent = true;
            }
            // Sockets that were ready skip the expiry check in serve, so it is made here;
            // otherwise a client sending a few bytes at a time could outlast the request timeout.
            return expireIfLate(it, now);
        }
        auto request = std::move(*result.request);
        request.localPort = localPortOf(it->fd);
        // Takes the socket out of the poll until its answer is collected. Bytes received after the
        // request are dropped with the buffer.
        it->phase = Phase::handling;
        it->headComplete = true;
        it->bytes.clear();
        it->bytes.shrink_to_fit();
        {
            std::lock_guard lock(mutex_);
            const bool confined = limits_.workersPerPath.contains(request.path);
            jobs_.push_back({it->id, std::move(request), confined});
        }
        jobsReady_.notify_one();
        return std::next(it);
    }

    void collectAnswers() {
        std::deque<Answer> answers;
        {
            std::lock_guard lock(mutex_);
            // Swapped out in one step, so workers are not held up while the answers are sent.
            answers.swap(answers_);
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto& answer : answers) {
            const auto it = std::find_if(connections_.begin(), end(),
                                         [&](const Connection& c) { return c.id == answer.id; });
            if (it == end()) continue;
            it->phase = Phase::writing;
            it->bytes = std::move(answer.bytes);
            it->done = 0;
            it->deadline = now + limits_.sendTimeout;
            // Tried at once, without waiting for the poll; a short answer is usually out in this
            // call. The connection may be erased by it, so the iterator is not used afterwards.
            writeTo(it, now);
        }
    }

    int listenFd_;
    int wakeFd_ = -1;
    LocalAPIListenerLimits limits_;
    RequestHandler requestHandler_;
    // Touched by the serving thread only.
    std::list<Connection> connections_;
    std::uint64_t nextID_ = 0;
    SteadyTime acceptPausedUntil_{};
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::condition_variable jobsReady_;
    std::deque<Job> jobs_;
    std::map<std::string, std::size_t> running_;  // of the confined paths
    std::deque<Answer> answers_;
    // Set in this order and never taken back: asked to stop, port free, last connection gone.
    bool stopping_ = false;
    bool listenClosed_ = false;
    bool finished_ = false;
};

LocalAPIListener::LocalAPIListener(std::shared_ptr<LocalAPIListenerFactoryProtocol> factory,
                                   LocalAPIListenerLimits limits)
    : factory_(std::move(factory)), limits_(limits) {}

LocalAPIListener::~LocalAPIListener() {
    stop();
}

// The state handler runs on the calling thread with mutex_ held, so it must not call back into
// this listener. The request handler runs on several workers at the same time.
void LocalAPIListener::start(std::uint16_t port, StateHandler stateHandler, RequestHandler requestHandler) {
    std::lock_guard lock(mutex_);
    if (present_ && listenerPort_ == port) return;
    // Returns once the old port is free; requests the old loop already holds are still answered
    // with its old handler.
    if (loop_) loop_->requestStop();
    loop_.reset();
    present_ = false;
    listenerPort_.reset();
    boundPort_.reset();

    // If this throws, the listener is left as stopped, so a later start with the same port tries
    // again, unlike after a failed bind below.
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
    // Differs from the requested port when that was 0, for which the system picks a free one.
    boundPort_ = localPortOf(socket->fd());
    auto loop = std::make_shared<Loop>(socket->fd(), limits_, std::move(requestHandler));
    // Only after the loop exists, which now closes the descriptor; released earlier, it would leak
    // if building the loop threw.
    socket->release();
    loop->run();
    loop_ = std::move(loop);
    if (stateHandler) stateHandler({LocalAPIListenerState::Kind::ready, {}});
}

// Waits for the port to be free, not for running requests: the request handler may still be called
// after this returns, so whatever it uses must stay alive by its own means, such as shared
// ownership.
void LocalAPIListener::stop() {
    std::lock_guard lock(mutex_);
    if (loop_) loop_->requestStop();
    loop_.reset();
    present_ = false;
    listenerPort_.reset();
    boundPort_.reset();
}

// The port last asked for, kept even when binding it failed; boundPort is set only while a loop
// serves.
std::optional<std::uint16_t> LocalAPIListener::listenerPort() const {
    std::lock_guard lock(mutex_);
    return listenerPort_;
}

std::optional<std::uint16_t> LocalAPIListener::boundPort() const {
    std::lock_guard lock(mutex_);
    return boundPort_;
}

}  // namespace corvane::localapi
