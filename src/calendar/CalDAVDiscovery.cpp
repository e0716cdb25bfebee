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

void Failures::note(std::exception_ptr failure, Source source) {
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncError& error) {
        if (isRefusedLogin(error)) throw;
        if (source != Source::entered && meansNotThere(error)) return;
    } catch (const HTTPTransportError&) {
        if (source != Source::probe) throw;
        return;
    } catch (...) {
    }
    if (source == Source::probe) return;
    failures_.push_back(std::move(failure));
}

void Failures::pointedElsewhere(const std::string& where) {
    failures_.push_back(std::make_exception_ptr(CalendarSyncError::pointedElsewhere(where)));
}

void Failures::raise() const {
    std::rethrow_exception(mostTellingFailure(failures_));
}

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

// A well-known address is a probe: a server that routes it nowhere (a proxy that holds it, a
// firewall that drops it) must not hold a sync, as the root is asked next anyway.
constexpr CalDAVConnection::Patience kProbePatience{std::chrono::seconds(5), std::chrono::seconds(5)};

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

// The address on the same server with another path, without a query or fragment.
std::string onServer(URLComponents address, std::string path) {
    address.path = std::move(path);
    address.query.reset();
    address.fragment.reset();
    return address.string();
}

URLComponents enteredAddress(const std::string& base) {
    auto address = urlOf(base);
    if (!address) throw CalendarSyncError::missingConfiguration();
    return std::move(*address);
}

}  // namespace

Search::Search(const CalDAVConnection& connection, const std::string& base)
    : connection_(connection),
      address_(enteredAddress(base)),
      entered_(address_.string()),
      root_(onServer(address_, "/")),
      bareServer_(address_.path.empty() || address_.path == "/") {}

Listing Search::run() {
    if (lookAtAddressEntered() || lookAtHomeOfCalendarEntered() || lookAtGuessedHome(entered_) ||
        lookAtHomeTheAddressNames())
        return *findings_.listing;
    // A calendar entered is read as it is where the server names no home for it; otherwise the
    // server is asked where the login's home is, whatever address was typed (RFC 6764 §6).
    if (findings_.itself.empty() && (lookAtWellKnownAddress() || lookAtServerRoot()))
        return *findings_.listing;
    if (!findings_.itself.empty()) return {entered_, findings_.itself};
    failures_.raise();
}

bool Search::lookAtAddressEntered() {
    findings_.enteredAnswer =
        listAt(entered_, bareServer_ ? Failures::Source::guessed : Failures::Source::entered);
    if (!findings_.enteredAnswer) return false;
    auto calendars = CalDAVCalendarParser::parseCalendarList(*findings_.enteredAnswer);
    const auto isItself = [&](const CalendarInfo& calendar) {
        const auto href = resolvedHref(entered_, calendar.href);
        return href && sameResource(*href, entered_);
    };
    std::copy_if(calendars.begin(), calendars.end(), std::back_inserter(findings_.itself), isItself);
    std::erase_if(calendars, isItself);
    if (calendars.empty()) return false;
    findings_.listing = Listing{entered_, std::move(calendars)};
    return true;
}

bool Search::lookAtHomeOfCalendarEntered() {
    if (findings_.itself.empty()) return false;
    const auto parent = parentOf(entered_);
    return parent && listHome(*parent, Failures::Source::guessed);
}

bool Search::lookAtGuessedHome(const std::string& below) {
    const auto home = CalDAVCalendarService::calendarHomeURL(below, connection_.username());
    return home && listHome(*home, Failures::Source::guessed);
}

bool Search::lookAtHomeTheAddressNames() {
    if (!findings_.enteredAnswer) return false;
    // Another user's principal names that user's home; the server's root names the login's.
    const auto home = homeNamedBy(entered_, *findings_.enteredAnswer);
    if (!home) return false;
    return bareServer_ ? listLoginsHome(*home) : listHome(*home, Failures::Source::entered);
}

bool Search::lookAtWellKnownAddress() {
    // Its CalDAV context is usually a redirect away, which is followed on the same server only.
    const auto wellKnown = onServer(address_, "/.well-known/caldav");
    std::optional<HTTPResponse> response;
    try {
        response = connection_.send("PROPFIND", wellKnown, std::string(kLinksBody), "0", kProbePatience);
    } catch (const std::exception&) {
        failures_.note(std::current_exception(), Failures::Source::probe);
        return false;
    }
    std::optional<std::string> home;
    if (response->statusCode >= 300 && response->statusCode <= 399 && response->location) {
        const auto context = followed(wellKnown, *response->location);
        // The root, and the address entered, are asked in their own steps.
        if (!context || sameResource(*context, entered_) || sameResource(*context, root_)) return false;
        if (const auto answer = linksOf(*context, Failures::Source::entered))
            home = homeNamedBy(*context, *answer);
    } else if (response->statusCode == 207) {
        home = homeNamedBy(wellKnown, response->body);
    }
    return home && listLoginsHome(*home);
}

bool Search::lookAtServerRoot() {
    if (bareServer_) return false;  // the address entered
    const auto answer = listAt(root_, Failures::Source::guessed);
    if (answer) {
        auto calendars = CalDAVCalendarParser::parseCalendarList(*answer);
        if (!calendars.empty()) {
            findings_.listing = Listing{root_, std::move(calendars)};
            return true;
        }
    }
    if (lookAtGuessedHome(root_)) return true;
    if (!answer) return false;
    const auto home = homeNamedBy(root_, *answer);
    return home && listLoginsHome(*home);
}

std::optional<std::string> Search::listAt(const std::string& url, Failures::Source source) {
    listed_.push_back({url});
    const auto index = listed_.size() - 1;
    try {
        const auto response = connection_.send("PROPFIND", url, std::string(kListingBody), "1");
        checkStatus(response, url);
        listed_[index].answered = true;
        return response.body;
    } catch (const std::exception&) {
        failures_.note(std::current_exception(), source);
        return std::nullopt;
    }
}

bool Search::listHome(const std::string& home, Failures::Source source) {
    if (listed(home, false)) return false;
    const auto answer = listAt(home, source);
    if (!answer) return false;
    auto calendars = CalDAVCalendarParser::parseCalendarList(*answer);
    if (calendars.empty()) return false;
    findings_.listing = Listing{home, std::move(calendars)};
    return true;
}

bool Search::listLoginsHome(const std::string& home) {
    const bool found = listHome(home, Failures::Source::entered);
    // Read, even empty, it is worth telling: the account then has no calendars there.
    if (listed(home, true)) findings_.loginsHomeRead = true;
    return found;
}

std::optional<std::string> Search::homeNamedBy(const std::string& url, const std::string& answer) {
    const auto links = CalDAVCalendarParser::parseResourceLinks(answer);
    if (auto home = followed(url, links.calendarHomeSet)) return home;
    const auto principal = followed(url, links.currentUserPrincipal);
    if (!principal || sameResource(*principal, url)) return std::nullopt;
    const auto principalAnswer = linksOf(*principal, Failures::Source::entered);
    if (!principalAnswer) return std::nullopt;
    return followed(*principal, CalDAVCalendarParser::parseResourceLinks(*principalAnswer).calendarHomeSet);
}

std::optional<std::string> Search::followed(const std::string& from, std::string_view href) {
    std::string elsewhere;
    auto url = resolvedHref(from, href, &elsewhere);
    if (!elsewhere.empty()) failures_.pointedElsewhere(elsewhere);
    return url;
}

std::optional<std::string> Search::linksOf(const std::string& url, Failures::Source source) {
    try {
        const auto response = connection_.send("PROPFIND", url, std::string(kLinksBody), "0");
        checkStatus(response, url);
        return response.body;
    } catch (const std::exception&) {
        failures_.note(std::current_exception(), source);
        return std::nullopt;
    }
}

bool Search::listed(const std::string& url, bool answered) const {
    return std::any_of(listed_.begin(), listed_.end(), [&](const Listed& place) {
        return sameResource(place.url, url) && (place.answered || !answered);
    });
}

namespace {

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

// Whether `failure` says that an address other than `entered`, one guessed from it, is not there.
bool guessNotThere(const std::exception_ptr& failure, const std::string& entered) {
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncError& error) {
        return meansNotThere(error) && !error.subject().empty() && !sameResource(error.subject(), entered);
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

}  // namespace

std::string locateCalendar(const CalDAVConnection& connection, const std::string& base,
                           const std::string& calendarID, const std::exception_ptr& addressFailure) {
    Search search(connection, base);
    std::optional<Listing> listing;
    try {
        listing = search.run();
    } catch (const std::exception&) {
        const auto searchFailure = std::current_exception();
        const auto told = mostTellingFailure({addressFailure, searchFailure});
        // The address asked was one guessed from what the user entered, and refused; the account
        // shows no calendar, or could not be searched: the user is told of the address entered and
        // whether the account's calendar home could be read.
        const bool accountHasNone = search.findings().loginsHomeRead && foundNone(searchFailure);
        if (refusedAddress(told) && told == addressFailure)
            throw CalendarSyncError::accessDenied(shownAddress(base), calendarID, {}, accountHasNone);
        // Not there where it was guessed, and the account, searched, has no calendar: that is what
        // to tell, rather than the status of an address the user never typed.
        if (told == addressFailure && guessNotThere(addressFailure, base) && accountHasNone)
            throw CalendarSyncError::calendarNotFound(calendarID, {});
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

}  // namespace CalDAVDiscovery
}  // namespace corvane
