#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
std::uint16_t freeLoopbackPort();
// True when something accepts connections on 127.0.0.1 at `port`.
bool acceptsOnLoopback(std::uint16_t port);

// A real CalDAV server (Radicale) on 127.0.0.1 with its own storage folder. It takes any user
// name and password. By default every user may create collections at any path, so that tests
// can lay out a calendar home such as /dav/calendars/<user>/; with Rights::ownerOnly it keeps
// Radicale's own default, each user's principal and calendars under /<user>/; with
// Rights::teamReadByAlice each user may write only below /dav/calendars/<user>/ or /<user>/, and
// "alice" may also read the homes of user "team" there and their calendars; with
// Rights::documentedOwnerOnly and Rights::documentedOwnerWrite it runs with the rights files of
// Radicale's own documentation (as a site copies them), the latter letting every user read every
// user's principal and calendars; with Rights::calendarsFolder each user's calendars lie below
// /calendars/<user>/, while Radicale still names /<user>/ as the user's principal and calendar home.
class RadicaleServer {
  public:
    enum class Rights {
        anyPath,
        ownerOnly,
        teamReadByAlice,
        documentedOwnerOnly,
        documentedOwnerWrite,
        calendarsFolder
    };
    explicit RadicaleServer(Rights rights = Rights::anyPath);
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;
    // Sends one request as `user` (password "pw"); returns the HTTP status.
    int request(const std::string& method, const std::string& path, const std::string& body = {},
                const std::string& contentType = "text/calendar; charset=utf-8",
                const std::string& user = "alice");
    // Lays out alice's calendar home /dav/calendars/alice/ with one calendar for each name (as
    // it stands in the path: "Team%20Calendar"). A refused request fails the test, so callers
    // wrap this in ASSERT_NO_FATAL_FAILURE.
    void makeCalendars(std::initializer_list<std::string> names);

  private:
    TempDir folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace corvane::test
