#pragma once
// Finding an account's calendars from whatever address the user typed, what the CalDAV client
// learns about where a calendar lives, and which of the failures met while looking the user is
// told of.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/CalDAVConnection.hpp"
#include "calendar/CalendarInfo.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/networking/URLComponents.hpp"

namespace corvane {

class CalendarSyncError;

namespace CalDAVDiscovery {

// The calendars listed at one place; their hrefs are relative to `listedAt`.
struct Listing {
    std::string listedAt;
    std::vector<CalendarInfo> calendars;
};

// The failures met at the places looked at, told by mostTellingFailure. A refused login, or a
// server that does not answer, ends the search at once, as no other place on that server would
// fare better; where a place was only guessed, its "not there" says nothing of what the user
// typed, and a probe's failure says nothing at all.
class Failures {
  public:
    enum class Source { entered, guessed, probe };
    void note(std::exception_ptr failure, Source source);
    void pointedElsewhere(const std::string& where);
    [[noreturn]] void raise() const;

  private:
    std::vector<std::exception_ptr> failures_;
};

// One search for an account's calendars, as RFC 4791 and RFC 6764 have clients do. The account's
// calendars are those of the home the server names for the login; what the user typed is read as
// typed (a team's home, another user's principal, one calendar), and a calendar the server's root
// lists is the account's only where the server names no home for the login, and no other login's
// name lies in its path. Its steps, in order: the address entered (a calendar home lists its
// calendars; one calendar leads to the home holding it); the home the address's principal names;
// the login's home as today's layout places it below that address; then, unless the address is
// one calendar, the server's own word on the login's home: the home its well-known address leads
// to, the home the root's principal names, the home today's layout places below the root, then
// below each CalDAV root the server itself names (the well-known address's target, the collection
// above the login's principal, its principal-collection-set: a server under a path prefix), and
// last the root's own calendars. A home named for the login that is empty does not end the
// search: the homes today's layout places are still asked.
class Search {
  public:
    // What the steps found, whether or not the search ends with calendars.
    struct Findings {
        // The answer of the address entered, when it gave one.
        std::optional<std::string> enteredAnswer;
        // Whether the address entered was itself refused (HTTP 403).
        bool enteredRefused = false;
        // The address entered, where it is a calendar itself.
        std::vector<CalendarInfo> itself;
        // Whether the server named a home for the login, and whether that home answered, even empty.
        bool loginsHomeNamed = false;
        bool loginsHomeRead = false;
        // The place whose calendars the search ends with.
        std::optional<Listing> listing;
        // The root's own calendars where they are not the account's: they tell where a calendar
        // the account lacks was seen, and are never read for it.
        std::optional<Listing> outside;
        // Whether the root stood in for a home the server does not name: its calendars under no
        // other login's name are in `listing`, the rest in `outside`, and a calendar is read by
        // its ID only where `listing` holds no other of that ID.
        bool homeUnknown = false;
    };

    // Throws missingConfiguration where `base` lacks a scheme or a host.
    Search(const CalDAVConnection& connection, const std::string& base);

    // The account's calendars; never empty. Throws the most telling failure met, or
    // noCalendarsFound where the login's home was read and is empty.
    Listing run();
    const Findings& findings() const { return findings_; }

  private:
    // A calendar home, and whether the server names it for the login rather than for whoever's
    // principal was typed.
    struct NamedHome {
        std::string url;
        bool logins = false;
    };

    // The steps; each tells whether calendars were found (in findings_.listing).
    bool lookAtAddressEntered();
    bool lookAtHomeOfCalendarEntered();
    bool lookAtHomeTheAddressNames();
    bool lookAtGuessedHome(const std::string& below);
    bool lookAtWellKnownAddress();
    bool lookAtServerRoot();
    bool lookAtHomesBelowNamedRoots();
    // The root's own calendars: the account's where nothing else was found and the server names
    // no home for the login; otherwise kept only to tell where a calendar was seen.
    bool lookAtRootsOwnCalendars(bool nothingElseFound);
    // Whether a calendar the root lists lies below a collection that may name another login: any
    // but the root, unless one of those above it is named after the login.
    bool underAnotherName(const CalendarInfo& calendar) const;

    // A PROPFIND of `url`'s calendars (Depth 1); its answer, or nothing when it failed.
    std::optional<std::string> listAt(const std::string& url, Failures::Source source);
    // Lists a home (an answer already had is not asked again); whether it holds calendars.
    bool listHome(const std::string& home, Failures::Source source);
    // Lists the home the server names for the login.
    bool listLoginsHome(const std::string& home);
    // The home a principal or server context names: its calendar-home-set, or its
    // current-user-principal's.
    std::optional<NamedHome> homeNamedBy(const std::string& url, const std::string& answer);
    std::optional<std::string> followed(const std::string& from, std::string_view href);
    // Keeps a CalDAV root the server names (on this server), each once.
    void noteRoot(const std::optional<std::string>& url);
    // A PROPFIND of `url`'s links (Depth 0); its answer, or nothing when it failed.
    std::optional<std::string> linksOf(const std::string& url, Failures::Source source);

    const CalDAVConnection& connection_;
    URLComponents address_;
    std::string entered_;
    std::string root_;
    // A bare server name is only a start: what its root lists is not the account's by that alone.
    bool bareServer_ = false;
    // The CalDAV roots the server named, in the order met.
    std::vector<std::string> namedRoots_;
    Failures failures_;
    // Each place is listed once; what it answered is kept.
    struct Listed {
        std::string url;
        std::optional<std::string> answer;
    };
    std::vector<Listed> listed_;
    const Listed* listedAlready(const std::string& url) const;
    Findings findings_;
};

// The failure the user is told of, of those met at the places looked at: a refused login
// first (no other place can cure it), then a link to another server that was not followed, a
// calendar ID the account lacks, a server's answer (an HTTP status, a reply that is not
// CalDAV), a request that got no answer, and last that no calendar was found. Of two alike,
// the first. With none, noCalendarsFound.
std::exception_ptr mostTellingFailure(const std::vector<std::exception_ptr>& failures);

// The absolute address of the calendar with that id, found by a search from `base`; throws
// calendarNotFound, naming the account's calendars, when it has none such (calendarOutsideHome
// where the server's root lists one of that id, severalCalendarsOfID where the server names no
// home for the login and its root lists more than one of that id as the account's, or none of the
// account's and several others), or the more telling of `addressFailure`
// (why the address first asked was not it) and the search's own failure.
std::string locateCalendar(const CalDAVConnection& connection, const std::string& base,
                           const std::string& calendarID, const std::exception_ptr& addressFailure);

// The account's calendars as "Load calendars" lists them, by the rule a sync reads them by: each ID
// once, never empty. Where the server names no home for the login, an ID several of the account's
// calendars share is left out (severalCalendarsOfID where that leaves none), and where it lists
// calendars only under other logins' names, calendarsSeenOutside names them (unless a failure
// tells more), as a sync names them.
std::vector<CalendarInfo> listCalendars(const CalDAVConnection& connection, const std::string& base);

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
