#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// A real CalDAV server (Radicale) on 127.0.0.1 with its own storage folder. It takes any user
// name and password, and every user may create collections at any path, so that tests can lay
// out a calendar home such as /dav/calendars/<user>/.
class RadicaleServer {
  public:
    RadicaleServer();
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;
    // Sends one request as user "alice"; returns the HTTP status.
    int request(const std::string& method, const std::string& path, const std::string& body = {},
                const std::string& contentType = "text/calendar; charset=utf-8");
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
