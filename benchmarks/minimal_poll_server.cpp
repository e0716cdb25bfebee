// The peer of the local API benchmark: one thread, one poll() loop, and for each path a
// response read from a file and sent byte for byte, after which the connection closes (as the
// local API's answers say). It shares no code with the project, so the cost of the project's
// listener and handlers shows in full against it.
//
// Usage: minimal_poll_server PORT PATH=FILE... (a path not listed gets FILE of the first pair)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A single thread serves canned responses over loopback, with every socket non-blocking and poll()
// as the only place it waits. The files are loaded before listening starts, and each connection
// then moves from collecting its request to sending a shared response and being closed. The poll
// list is rebuilt each round with the listener in slot 0 and connection i in slot i + 1, a pairing
// the loop must keep until all events are handled.
struct Connection {
    int fd = -1;
    // Kept between reads, because a request head may arrive in pieces.
    std::string in;
    // Null while the request is still being read. Once set, it points into the response map, which
    // must therefore outlive the connection and keep its entries.
    const std::string* out = nullptr;
    std::size_t sent = 0;
};

// Ends the process with status 2 if the file cannot be opened, so the server does not start
// listening with a response missing.
std::string readWhole(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT PATH=FILE...\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::string> responses;
    std::string fallbackPath;
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        // Only the first equals sign splits: "/a=b=c" serves the file "b=c" for "/a". If a path is
        // given twice, the later file wins.
        const auto equals = pair.find('=');
        if (equals == std::string::npos) return 2;
        const std::string path = pair.substr(0, equals);
        responses[path] = readWhole(pair.c_str() + equals + 1);
        if (fallbackPath.empty()) fallbackPath = path;
    }

    // Non-blocking, so that the accept loop below ends when no client is waiting instead of
    // stalling the thread.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1024) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("listening %s\n", argv[1]);
    // Stdout is buffered when it goes to a pipe, and this process does not exit by itself, so
    // without the flush a waiting script might not see the line.
    std::fflush(stdout);

    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    char buffer[16384];
    while (true) {
        fds.clear();
        fds.push_back({listener, POLLIN, 0});
        // Asks for one direction only: an idle socket is nearly always writable, so asking for
        // POLLOUT while still reading would make the loop spin.
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(c.out ? POLLOUT : POLLIN), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // Runs backwards because closing moves the last connection into the freed place. With
        // three connections, closing number 1 moves number 2, already handled, and number 0 still
        // matches fds[1].
        for (std::size_t i = connections.size(); i-- > 0;) {
            Connection& c = connections[i];
            // Hang-ups and errors also set revents, and the read or write below then finds out and
            // closes the connection.
            if (fds[i + 1].revents == 0) continue;
            bool done = false;
            if (!c.out) {
                const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    done = n == 0 || (errno != EAGAIN && errno != EINTR);
                } else {
                    c.in.append(buffer, static_cast<std::size_t>(n));
                    // Searches all the bytes so far, so an end of head split over two reads is
                    // still found.
                    if (c.in.find("\r\n\r\n") != std::string::npos) {
                        // For "GET /status?x=1 HTTP/1.1" start is 4 and end is 11, which gives
                        // "/status"; the method plays no part.
                        const auto start = c.in.find(' ') + 1;
                        const auto end = c.in.find_first_of(" ?", start);
                        const auto it = responses.find(c.in.substr(start, end - start));
                        c.out = it != responses.end() ? &it->second : &responses[fallbackPath];
                    }
                }
            }
            // Not an else branch: a response chosen just now is sent at once, without another
            // round of poll().
            if (c.out && !done) {
                const ssize_t n = ::write(c.fd, c.out->data() + c.sent, c.out->size() - c.sent);
                // A full socket buffer takes only part of the response, and the rest goes out from
                // this offset at the next POLLOUT.
                if (n > 0) c.sent += static_cast<std::size_t>(n);
                done = c.sent == c.out->size() || (n < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (done) {
                ::close(c.fd);
                connections[i] = connections.back();
                connections.pop_back();
            }
        }
        // Accepting comes last, since new connections have no slot in this round's fds.
        if (fds[0].revents & POLLIN) {
            while (true) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                connections.push_back({fd, {}, nullptr, 0});
            }
        }
    }
}
