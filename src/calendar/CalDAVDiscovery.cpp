// Finding an account's calendars from whatever address the user typed, as RFC 4791 and RFC
// 6764 have clients do, and choosing the failure to tell when none is found.
#include "calendar/CalDAVDiscovery.hpp"

#include <algorithm>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "calendar/ICalendarText.hpp"

namespace corvane {
namespace CalDAVDiscovery {

std::optional<Place> KnownPlaces::get(const Key& key) const {
    const std::lock_guard lock(mutex_);
    const auto at = places_.find(key);
    return at == places_.end() ? std::nullopt : std::optional(at->second);
}

void KnownPlaces::set(const Key& key, Place place) {
    const std::lock_guard lock(mutex_);
    places_[key] = std::move(place);
}

void KnownPlaces::forget(const Key& key) {
    const std::lock_guard lock(mutex_);
    places_.erase(key);
}

namespace {

// How much a failure tells the user: the higher, the more.
int weight(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncError& error) {
        using Kind = CalendarSyncError::Kind;
        switch (error.kind()) {
            case Kind::requestFailed:
                return isRefusedLogin(error) ? 6 : 3;
            case Kind::pointedElsewhere:
                return 5;
            case Kind::calendarNotFound:
            case Kind::accessDenied:
                return 4;
            case Kind::notACalendar:
            case Kind::invalidResponse:
            case Kind::missingConfiguration:
                return 3;
            case Kind::noCalendarsFound:
                return 1;
        }
    } catch (...) {
    }
    return 2;  // no answer at all: the transport's own failure
}

}  // namespace

std::exception_ptr mostTellingFailure(const std::vector<std::exception_ptr>& failures) {
    std::exception_ptr chosen;
    int chosenWeight = 0;
    for (const auto& failure : failures) {
        if (!failure) continue;
        if (const int w = weight(failure); w > chosenWeight) {
            chosen = failure;
            chosenWeight = w;
        }
    }
    return chosen ? chosen : std::make_exception_ptr(CalendarSyncError::noCalendarsFound());
}

bool meansNotThere(const CalendarSyncError& error) {
    if (error.kind() != CalendarSyncError::Kind::requestFailed) return false;
    const int status = error.status();
    return status == 403 || status == 404 || status == 405 || status == 409 || status == 410;
}

bool isRefusedLogin(const CalendarSyncError& error) {
    return error.kind() == CalendarSyncError::Kind::requestFailed && error.status() == 401;
}

void checkStatus(const HTTPResponse& response, const std::string& url) {
    if (response.statusCode == 0) throw CalendarSyncError::invalidResponse();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw CalendarSyncError::requestFailed(response.statusCode, shownAddress(url));
}

std::string shownAddress(const std::string& url) {
    auto parts = URLComponents::split(url);
    parts.userInfo.reset();
    parts.query.reset();
    parts.fragment.reset();
    return parts.string();
}

std::string trimmed(std::string_view text) {
    return std::string(CalDAVCalendarParser::text::trimmed(text));
}

std::optional<URLComponents> urlOf(std::string_view text) {
    auto parts = URLComponents::parse(trimmed(text));
    if (!parts || !parts->scheme || !parts->hostAndPort) return std::nullopt;
    return parts;
}

std::optional<std::string> resolvedHref(const std::string& requestURL, std::string_view written,
                                        std::string* elsewhere) {
    const auto href = trimmed(written);
    if (href.empty()) return std::nullopt;
    auto base = URLComponents::split(requestURL);
    base.query.reset();
    base.fragment.reset();
    const auto target = URLComponents::split(href);
    if (target.scheme || target.hostAndPort) {
        const auto sameServer = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
            using CalDAVCalendarParser::text::lowercased;
            return a && b && lowercased(*a) == lowercased(*b);
        };
        const auto scheme = target.scheme.value_or(base.scheme.value_or(""));
        if (!sameServer(scheme, base.scheme) || !sameServer(target.hostAndPort, base.hostAndPort)) {
            if (elsewhere) *elsewhere = scheme + "://" + target.hostAndPort.value_or("");
            return std::nullopt;
        }
        base.path = target.path;
    } else if (target.path.starts_with('/')) {
        base.path = target.path;
    } else {
        base.path = base.path.substr(0, base.path.rfind('/') + 1) + target.path;
    }
    if (base.path.empty()) base.path = "/";
    return base.string();
}

bool sameResource(const std::string& a, const std::string& b) {
    const auto path = [](const std::string& url) {
        auto text = URLComponents::split(url).path;
        while (text.size() > 1 && text.ends_with('/')) text.pop_back();
        return CalDAVCalendarParser::text::percentDecoded(text).value_or(text);
    };
    return path(a) == path(b);
}

}  // namespace CalDAVDiscovery

using namespace CalDAVDiscovery;

namespace {

constexpr std::string_view kListingBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\" "
    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
    "  <d:prop>\n"
    "    <d:displayname />\n"
    "    <d:resourcetype />\n"
    "    <cs:getctag />\n"
    "    <c:supported-calendar-component-set />\n"
    "    <d:current-user-principal />\n"
    "    <c:calendar-home-set />\n"
    "  </d:prop>\n"
    "</d:propfind>";

constexpr std::string_view kLinksBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
    "<d:prop><d:resourcetype /><d:displayname /><d:current-user-principal />"
    "<c:calendar-home-set /></d:prop></d:propfind>";

// The collection that holds the resource: "/a/b/c/" → "/a/b/".
std::optional<std::string> parentOf(const std::string& url) {
    auto parts = URLComponents::split(url);
    auto path = parts.path;
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path.size() <= 1) return std::nullopt;
    parts.path = path.substr(0, slash + 1);
    parts.query.reset();
    return parts.string();
}

// The failures met at the places looked at. A refused login, or a server that does not answer,
// ends the search at once, as no other place on that server would fare better; where a place
// was only guessed, its "not there" says nothing of what the user typed and is dropped.
class Failures {
  public:
    void note(std::exception_ptr failure, bool guessed) {
        try {
            std::rethrow_exception(failure);
        } catch (const CalendarSyncError& error) {
            if (isRefusedLogin(error)) throw;
            if (guessed && meansNotThere(error)) return;
        } catch (const HTTPTransportError&) {
            throw;
        } catch (...) {
        }
        failures_.push_back(std::move(failure));
    }
    void pointedElsewhere(const std::string& where) {
        failures_.push_back(std::make_exception_ptr(CalendarSyncError::pointedElsewhere(where)));
    }
    [[noreturn]] void raise() const { std::rethrow_exception(mostTellingFailure(failures_)); }

  private:
    std::vector<std::exception_ptr> failures_;
};

// Whether `failure` is a 403 answer to a known address.
bool refusedAddress(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncError& error) {
        return error.kind() == CalendarSyncError::Kind::requestFailed && error.status() == 403 &&
               !error.subject().empty();
    } catch (...) {
    }
    return false;
}

// Whether the search found no calendar and nothing more telling to say why.
bool foundNone(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncError& error) {
        return error.kind() == CalendarSyncError::Kind::noCalendarsFound;
    } catch (...) {
    }
    return false;
}

// Runs one request of the search; its failure is noted and gives nothing.
template <typename Step>
auto attempt(Failures& failures, bool guessed, Step step) -> std::optional<decltype(step())> {
    try {
        return step();
    } catch (const std::exception&) {
        failures.note(std::current_exception(), guessed);
        return std::nullopt;
    }
}

}  // namespace

CalDAVCalendarService::Listing CalDAVCalendarService::findCalendars(const std::string& base,
                                                                    const std::string& username,
                                                                    const std::string& password,
                                                                    bool* homeRead) const {
    const auto address = urlOf(base);
    if (!address) throw CalendarSyncError::missingConfiguration();
    const std::string typed = address->string();
    // A bare server name is only a start: that it holds nothing itself tells nothing.
    const bool bareServer = address->path.empty() || address->path == "/";
    Failures failures;
    struct Listed {
        std::string url;
        bool answered = false;
    };
    std::vector<Listed> listed;  // each place is listed once
    const auto wasListed = [&](const std::string& url, bool answered) {
        return std::any_of(listed.begin(), listed.end(), [&](const Listed& place) {
            return sameResource(place.url, url) && (place.answered || !answered);
        });
    };
    const auto propfind = [&](const std::string& url, std::string_view body, const char* depth) {
        const auto listing = body == kListingBody;
        if (listing) listed.push_back({url});
        const auto index = listed.size() - 1;
        const auto response = send("PROPFIND", url, username, password, std::string(body), depth);
        checkStatus(response, url);
        if (listing) listed[index].answered = true;
        return response.body;
    };
    const auto listAt = [&](const std::string& home, bool guessed) -> std::optional<Listing> {
        if (wasListed(home, false)) return std::nullopt;
        auto calendars =
            attempt(failures, guessed, [&] { return parseCalendarList(propfind(home, kListingBody, "1")); });
        if (!calendars || calendars->empty()) return std::nullopt;
        return Listing{home, std::move(*calendars)};
    };
    // A home the server names; when it is the login's own, that it was read, even empty, is worth
    // telling.
    const auto listNamedHome = [&](const std::string& home, bool loginsOwn) {
        auto listing = listAt(home, false);
        if (homeRead && loginsOwn && wasListed(home, true)) *homeRead = true;
        return listing;
    };
    const auto followed = [&](const std::string& from, std::string_view href) {
        std::string elsewhere;
        auto url = resolvedHref(from, href, &elsewhere);
        if (!elsewhere.empty()) failures.pointedElsewhere(elsewhere);
        return url;
    };
    // The home a principal or server context names: its calendar-home-set, or its
    // current-user-principal's.
    const auto homeNamedBy = [&](const std::string& url,
                                 const std::string& body) -> std::optional<std::string> {
        const auto links = CalDAVCalendarParser::parseResourceLinks(body);
        if (auto home = followed(url, links.calendarHomeSet)) return home;
        const auto principal = followed(url, links.currentUserPrincipal);
        if (!principal || sameResource(*principal, url)) return std::nullopt;
        const auto answer = attempt(failures, false, [&] { return propfind(*principal, kLinksBody, "0"); });
        if (!answer) return std::nullopt;
        return followed(*principal, CalDAVCalendarParser::parseResourceLinks(*answer).calendarHomeSet);
    };

    // The address typed first: a calendar home lists its calendars, and is where to look even
    // when it is not the login's own (a team's calendars another user may read).
    const auto typedBody = attempt(failures, bareServer, [&] { return propfind(typed, kListingBody, "1"); });
    std::vector<CalendarInfo> itself;
    if (typedBody) {
        auto calendars = parseCalendarList(*typedBody);
        const auto isItself = [&](const CalendarInfo& calendar) {
            const auto href = resolvedHref(typed, calendar.href);
            return href && sameResource(*href, typed);
        };
        std::copy_if(calendars.begin(), calendars.end(), std::back_inserter(itself), isItself);
        std::erase_if(calendars, isItself);
        if (!calendars.empty()) return {typed, std::move(calendars)};
    }
    // One calendar's address: the home that holds it.
    if (!itself.empty()) {
        if (const auto parent = parentOf(typed)) {
            if (auto listing = listAt(*parent, true)) return std::move(*listing);
        }
    }
    // Then the login's own home as today's layout places it, "<address>/calendars/<user>/".
    if (const auto home = calendarHomeURL(base, username)) {
        if (auto listing = listAt(*home, true)) return std::move(*listing);
    }
    // Then the home the address's principal names.
    if (typedBody) {
        // Another user's principal names that user's home; the server's root names the login's.
        if (const auto home = homeNamedBy(typed, *typedBody)) {
            if (auto listing = listNamedHome(*home, bareServer)) return std::move(*listing);
        }
    }
    // Then the home the server itself names for the login, whatever address was typed (RFC 6764
    // §6): its well-known address leads to its CalDAV context, usually by a redirect, which is
    // followed on the same server only; else its root is asked for the login's principal.
    if (itself.empty()) {
        auto server = *address;
        server.path = "/.well-known/caldav";
        server.query.reset();
        server.fragment.reset();
        const auto wellKnownText = server.string();
        const auto response = attempt(failures, true, [&] {
            return send("PROPFIND", wellKnownText, username, password, std::string(kLinksBody), "0");
        });
        std::optional<std::string> home;
        std::optional<std::string> context;
        if (response && response->statusCode >= 300 && response->statusCode <= 399 && response->location) {
            context = followed(wellKnownText, *response->location);
            if (context && !sameResource(*context, typed)) {
                if (const auto answer =
                        attempt(failures, false, [&] { return propfind(*context, kLinksBody, "0"); }))
                    home = homeNamedBy(*context, *answer);
            }
        } else if (response && response->statusCode == 207) {
            home = homeNamedBy(wellKnownText, response->body);
        }
        server.path = "/";
        const auto root = server.string();
        if (!home && !bareServer && !(context && sameResource(*context, root))) {
            if (const auto answer = attempt(failures, true, [&] { return propfind(root, kLinksBody, "0"); }))
                home = homeNamedBy(root, *answer);
        }
        if (home) {
            if (auto listing = listNamedHome(*home, true)) return std::move(*listing);
        }
    }
    // A calendar whose server names no home for the user still is a calendar.
    if (!itself.empty()) return {typed, itself};
    failures.raise();
}

std::string CalDAVCalendarService::locateCalendar(const std::string& base, const std::string& username,
                                                  const std::string& password, const std::string& calendarID,
                                                  const std::exception_ptr& addressFailure) const {
    std::optional<Listing> listing;
    bool homeRead = false;
    try {
        listing = findCalendars(base, username, password, &homeRead);
    } catch (const std::exception&) {
        const auto searchFailure = std::current_exception();
        const auto told = mostTellingFailure({addressFailure, searchFailure});
        // The address asked was one guessed from what the user entered, and refused; the account
        // shows no calendar, or could not be searched: the user is told of the address entered and
        // whether the account's calendar home could be read.
        if (refusedAddress(told) && told == addressFailure)
            throw CalendarSyncError::accessDenied(shownAddress(base), calendarID, {},
                                                  homeRead && foundNone(searchFailure));
        std::rethrow_exception(told);
    }
    std::vector<std::string> available;
    for (const auto& calendar : listing->calendars) {
        if (calendar.id != calendarID) {
            available.push_back(calendar.id);
        } else if (auto url = resolvedHref(listing->listedAt, calendar.href)) {
            return *url;
        }
    }
    throw CalendarSyncError::calendarNotFound(calendarID, std::move(available));
}

}  // namespace corvane
