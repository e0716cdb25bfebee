#pragma once
// What the CalDAV client learns about where a calendar lives, and which of the failures met
// while looking for it the user is told of.
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/CalendarFetchCoordinator.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/networking/URLComponents.hpp"

namespace corvane {

class CalendarSyncError;

namespace CalDAVDiscovery {

// The place a chosen calendar was last read from, for one configuration (address, user,
// calendar and login); `isCalendar` once the server has said so, which spares an empty
// calendar the second look an account or calendar home needs.
struct Place {
    std::string url;
    bool isCalendar = false;
};

// The places of one client, for the life of the process: a changed address, user, calendar or
// password is another key, and another client keeps its own.
class KnownPlaces {
  public:
    using Key = CalendarFetchCoordinator::SourceKey;
    std::optional<Place> get(const Key& key) const;
    void set(const Key& key, Place place);
    void forget(const Key& key);

  private:
    mutable std::mutex mutex_;
    std::map<Key, Place> places_;
};

// The failure the user is told of, of those met at the places looked at: a refused login
// first (no other place can cure it), then a link to another server that was not followed, a
// calendar ID the account lacks, a server's answer (an HTTP status, a reply that is not
// CalDAV), a request that got no answer, and last that no calendar was found. Of two alike,
// the first. With none, noCalendarsFound.
std::exception_ptr mostTellingFailure(const std::vector<std::exception_ptr>& failures);

// Statuses that say an address guessed for a calendar is not where it lives.
bool meansNotThere(const CalendarSyncError& error);
bool isRefusedLogin(const CalendarSyncError& error);

// Throws invalidResponse for no status, requestFailed (naming `url`) for one outside 2xx.
void checkStatus(const HTTPResponse& response, const std::string& url);

// The address as the user may be shown it: without a login, query or fragment it may carry.
std::string shownAddress(const std::string& url);

// The text trimmed of surrounding white space.
std::string trimmed(std::string_view text);
// The address when it has a scheme and a host.
std::optional<URLComponents> urlOf(std::string_view text);

// An href from the reply to `requestURL` as an absolute URL. Nothing when it is empty; an
// href naming another server is not followed (the login meant for this one is never sent
// elsewhere): nothing, and `elsewhere` names that server.
std::optional<std::string> resolvedHref(const std::string& requestURL, std::string_view written,
                                        std::string* elsewhere = nullptr);

// Whether two addresses name the same resource: the same path, decoded, with or without a
// final slash (servers list a collection either way).
bool sameResource(const std::string& a, const std::string& b);

}  // namespace CalDAVDiscovery
}  // namespace corvane
