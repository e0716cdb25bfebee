/*
 * Starts a Radicale process on a free loopback port and talks to it over HTTP. The constructor
 * picks the port, writes a rights file for the chosen case, starts the server and returns once it
 * accepts connections, so request and makeCalendars can be used straight away. Storage, rights
 * file and log all lie in folder_, which is declared before process_ and so outlives it.
 */
#include "support/RadicaleServer.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/common/AtomicFile.hpp"
#include "core/networking/CurlHTTPTransport.hpp"

namespace corvane::test {
namespace {

// Port and address go into the structure in network byte order, hence htons and htonl. Port 0 asks
// bind to choose a free port.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Binds to port 0, so that the kernel assigns a port, and reads the number back with getsockname,
// which overwrites the 0 in `address`. The socket is closed before returning so that the server
// can bind the port itself.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes one real TCP connection and drops it at once. A port without a listener refuses the
// connection, which gives false, as does a failure to create the socket.
bool acceptsOnLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(port);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

RadicaleServer::RadicaleServer(Rights rights) : folder_("corvane-radicale") {
    port_ = freeLoopbackPort();
    std::vector<std::string> command{"radicale",
                                     "--config",
                                     "",
                                     "--server-hosts",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "--storage-filesystem-folder",
                                     (folder_ / "storage").string(),
                                     "--auth-type",
                                     "none"};
    // The user pattern needs at least one character, so a request without a login gets no rights
    // even here. The collection pattern also matches the empty path, which is the root.
    if (rights == Rights::anyPath)
        writeFileAtomically(folder_ / "rights", "[all]\nuser: .+\ncollection: .*\npermissions: RrWw\n");
    // Capital letters grant access to plain collections and small ones to calendars, so alice
    // needs R for team's home and r for the calendars in it. The optional prefix lets each rule
    // cover both layouts: team/work and dav/calendars/team/work match alike. {user} stands for the
    // login name, so bob may write dav/calendars/bob/work but finds no section for
    // dav/calendars/alice.
    if (rights == Rights::teamReadByAlice)
        writeFileAtomically(
            folder_ / "rights",
            "[team-home]\nuser: alice\ncollection: (dav/calendars/)?team\npermissions: R\n"
            "[team-calendars]\nuser: alice\ncollection: (dav/calendars/)?team/[^/]+\npermissions: r\n"
            "[own]\nuser: .+\ncollection: (dav/calendars/)?{user}(/[^/]+)?\npermissions: RrWw\n"
            "[above]\nuser: .+\ncollection: (dav(/calendars)?)?\npermissions: RrWw\n");
    // The owner-only rules of Radicale's own documentation, and the owner-write rules it adds to
    // them: every user may read every principal and the calendars directly below it.
    constexpr const char* kOwnerOnly =
        "[root]\nuser: .+\ncollection:\npermissions: R\n"
        "[principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
        "[calendars]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n";
    if (rights == Rights::documentedOwnerOnly) writeFileAtomically(folder_ / "rights", kOwnerOnly);
    // The added sections follow the owner's, and the first section that matches decides. For
    // alice/work, alice gets rw from [calendars], while bob falls through to [read-all-calendars]
    // and gets r.
    if (rights == Rights::documentedOwnerWrite)
        writeFileAtomically(folder_ / "rights",
                            std::string(kOwnerOnly) +
                                "[read-all-principals]\nuser: .+\ncollection: [^/]+\npermissions: R\n"
                                "[read-all-calendars]\nuser: .+\ncollection: [^/]+/[^/]+\npermissions: r\n");
    // Everyone may open the shared folder `calendars`, but below it the patterns hold the login
    // name: bob reaches calendars/bob and calendars/bob/work, and no section matches
    // calendars/alice for him.
    if (rights == Rights::calendarsFolder)
        writeFileAtomically(folder_ / "rights",
                            "[root]\nuser: .+\ncollection:\npermissions: R\n"
                            "[principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
                            "[folder]\nuser: .+\ncollection: calendars\npermissions: RW\n"
                            "[home]\nuser: .+\ncollection: calendars/{user}\npermissions: RW\n"
                            "[calendars]\nuser: .+\ncollection: calendars/{user}/[^/]+\npermissions: rw\n");
    // ownerOnly writes no rights file, so naming one here would point the server at a file that
    // does not exist. Leaving the options out keeps the server's own default.
    if (rights != Rights::ownerOnly)
        command.insert(command.end(),
                       {"--rights-type", "from_file", "--rights-file", (folder_ / "rights").string()});
    process_ = std::make_unique<ChildProcess>(
        std::move(command), ChildProcess::Options{.environment = {},
                                                  .standardOutputFile = (folder_ / "radicale.log").string(),
                                                  .standardInput = {}});
    // The process exists well before it listens, so the port is polled for up to 20 seconds. If
    // the constructor throws, the members already built are destroyed, process_ before folder_.
    if (!waitUntil([&] { return acceptsOnLoopback(port_); }, std::chrono::seconds(20)))
        throw std::runtime_error("radicale did not start");
}

std::string RadicaleServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Builds the Basic login by hand from `user` and the fixed password, so each call can act as a
// different user. Every call uses a new transport and gives up after 20 seconds.
int RadicaleServer::request(const std::string& method, const std::string& path, const std::string& body,
                            const std::string& contentType, const std::string& user) {
    const std::string login = user + ":pw";
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(login.data()), login.size());
    HTTPRequest request;
    request.method = method;
    request.url = url(path);
    request.headers = {{"Authorization", std::string("Basic ") + encoded}, {"Content-Type", contentType}};
    // GLib allocated the encoded text, and the header above already holds its own copy, so it can
    // be freed before sending.
    g_free(encoded);
    request.body = body;
    request.timeout = std::chrono::seconds(20);
    return CurlHTTPTransport().send(request).statusCode;
}

void RadicaleServer::makeCalendars(std::initializer_list<std::string> names) {
    // Parents come first, because MKCOL does not create missing ones. ASSERT_EQ returns from this
    // function at the first status other than 201, so nothing further is created.
    for (const auto* path : {"/dav/", "/dav/calendars/", "/dav/calendars/alice/"})
        ASSERT_EQ(request("MKCOL", path), 201) << path;
    for (const auto& name : names) {
        const std::string path = "/dav/calendars/alice/" + name + "/";
        ASSERT_EQ(request("MKCALENDAR", path), 201) << path;
    }
}

}  // namespace corvane::test
