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
            case Kind::calendarOutsideHome:
            case Kind::severalCalendarsOfID:
            case Kind::calendarsSeenOutside:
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
        if (text.empty()) text = "/";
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
    "    <d:principal-collection-set />\n"
    "  </d:prop>\n"
    "</d:propfind>";

constexpr std::string_view kLinksBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
    "<d:prop><d:resourcetype /><d:displayname /><d:current-user-principal />"
    "<c:calendar-home-set /><d:principal-collection-set /></d:prop></d:propfind>";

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

// The calendars an answer lists below `url`: not the collection itself, which a calendar lists as one.
// `eachIDOnce`: of several with one id, only the first.
std::vector<CalendarInfo> calendarsBelow(const std::string& url, const std::string& answer,
                                         bool eachIDOnce = true) {
    auto calendars = eachIDOnce ? CalDAVCalendarParser::parseCalendarList(answer)
                                : CalDAVCalendarParser::parseCalendarCollections(answer);
    std::erase_if(calendars, [&](const CalendarInfo& calendar) {
        const auto href = resolvedHref(url, calendar.href);
        return !href || sameResource(*href, url);
    });
    return calendars;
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
    const bool found = lookAtAddressEntered() || lookAtHomeOfCalendarEntered() ||
                       lookAtHomeTheAddressNames() || lookAtGuessedHome(entered_) ||
                       // A calendar entered is read as it is where the server names no home for it;
                       // otherwise the server is asked where the login's home is (RFC 6764 §6).
                       (findings_.itself.empty() &&
                        (lookAtWellKnownAddress() || lookAtServerRoot() || lookAtHomesBelowNamedRoots()));
    if (lookAtRootsOwnCalendars(!found && findings_.itself.empty()) || found) return *findings_.listing;
    if (!findings_.itself.empty()) return {entered_, findings_.itself};
    // Read, and empty: whatever else answered what, the account has no calendars.
    if (findings_.loginsHomeRead) throw CalendarSyncError::noCalendarsFound();
    failures_.raise();
}

bool Search::lookAtAddressEntered() {
    findings_.enteredAnswer =
        listAt(entered_, bareServer_ ? Failures::Source::guessed : Failures::Source::entered);
    if (!findings_.enteredAnswer) return false;
    const auto listed = CalDAVCalendarParser::parseCalendarList(*findings_.enteredAnswer);
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(findings_.itself),
                 [&](const CalendarInfo& calendar) {
                     const auto href = resolvedHref(entered_, calendar.href);
                     return href && sameResource(*href, entered_);
                 });
    auto calendars = calendarsBelow(entered_, *findings_.enteredAnswer);
    // The server's root is asked last, for the login's home first.
    if (calendars.empty() || bareServer_) return false;
    findings_.listing = Listing{entered_, std::move(calendars)};
    return true;
}

bool Search::lookAtHomeOfCalendarEntered() {
    if (findings_.itself.empty()) return false;
    const auto parent = parentOf(entered_);
    return parent && listHome(*parent, Failures::Source::guessed);
}

bool Search::lookAtHomeTheAddressNames() {
    if (!findings_.enteredAnswer) return false;
    // Another user's principal names that user's home; the server's root, the login's.
    const auto home = homeNamedBy(entered_, *findings_.enteredAnswer);
    if (!home) return false;
    return bareServer_ || home->logins ? listLoginsHome(home->url)
                                       : listHome(home->url, Failures::Source::entered);
}

bool Search::lookAtGuessedHome(const std::string& below) {
    // Also where the home the server names is empty: a server may name the principal as the home
    // while its rights keep the login's calendars at the path named after the login.
    const auto home = CalDAVCalendarService::calendarHomeURL(below, connection_.username());
    return home && listHome(*home, Failures::Source::guessed);
}

bool Search::lookAtWellKnownAddress() {
    if (findings_.loginsHomeRead) return false;
    // Its CalDAV context is usually a redirect away, which is followed on the same server only.
    const auto wellKnown = onServer(address_, "/.well-known/caldav");
    std::optional<HTTPResponse> response;
    try {
        response = connection_.send("PROPFIND", wellKnown, std::string(kLinksBody), "0", kProbePatience);
    } catch (const std::exception&) {
        failures_.note(std::current_exception(), Failures::Source::probe);
        return false;
    }
    std::optional<NamedHome> home;
    if (response->statusCode >= 300 && response->statusCode <= 399 && response->location) {
        const auto context = followed(wellKnown, *response->location);
        noteRoot(context);
        // The root, and the address entered, are asked in their own steps.
        if (!context || sameResource(*context, entered_) || sameResource(*context, root_)) return false;
        if (const auto answer = linksOf(*context, Failures::Source::entered))
            home = homeNamedBy(*context, *answer);
    } else if (response->statusCode == 207 && CalDAVCalendarParser::isMultistatus(response->body)) {
        home = homeNamedBy(wellKnown, response->body);
    }
    return home && listLoginsHome(home->url);
}

bool Search::lookAtServerRoot() {
    // The home the root's principal names is asked only where no home named for the login was read.
    if (!bareServer_ && !findings_.loginsHomeRead) {  // else the address entered
        if (const auto answer = listAt(root_, Failures::Source::guessed)) {
            const auto home = homeNamedBy(root_, *answer);
            if (home && listLoginsHome(home->url)) return true;
        }
    }
    return lookAtGuessedHome(root_);
}

bool Search::lookAtHomesBelowNamedRoots() {
    // Below a path prefix, the host's root is not the server's: the login's home by its path lies
    // below the root the server names for itself.
    for (std::size_t at = 0; at < namedRoots_.size(); ++at)
        if (lookAtGuessedHome(namedRoots_[at])) return true;
    return false;
}

bool Search::lookAtRootsOwnCalendars(bool nothingElseFound) {
    const auto* root = listedAlready(root_);
    if (!root || !root->answer) return false;
    if (findings_.listing && sameResource(findings_.listing->listedAt, root_)) return false;
    // All of them: two of one id may be two users'.
    auto calendars = calendarsBelow(root_, *root->answer, false);
    if (calendars.empty()) return false;
    // Where the server names a home for the login, calendars elsewhere are not the account's,
    // however the root lists them (another user's, a public one).
    if (!nothingElseFound || findings_.loginsHomeNamed) {
        findings_.outside = Listing{root_, std::move(calendars)};
        return false;
    }
    findings_.homeUnknown = true;
    std::vector<CalendarInfo> others;
    std::erase_if(calendars, [&](const CalendarInfo& calendar) {
        if (!underAnotherName(calendar)) return false;
        others.push_back(calendar);
        return true;
    });
    if (!others.empty()) findings_.outside = Listing{root_, std::move(others)};
    if (calendars.empty()) return false;
    findings_.listing = Listing{root_, std::move(calendars)};
    return true;
}

bool Search::underAnotherName(const CalendarInfo& calendar) const {
    const auto url = resolvedHref(root_, calendar.href);
    if (!url) return true;
    std::vector<std::string> segments;
    const auto path = URLComponents::split(*url).path;
    for (std::size_t start = 0; start < path.size();) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            const auto segment = path.substr(start, end - start);
            segments.push_back(CalDAVCalendarParser::text::percentDecoded(segment).value_or(segment));
        }
        start = end + 1;
    }
    if (!segments.empty()) segments.pop_back();  // the calendar's own
    // Right at the root it is nobody's in particular; deeper, a segment may name its owner.
    return !segments.empty() &&
           std::find(segments.begin(), segments.end(), connection_.username()) == segments.end();
}

std::optional<std::string> Search::listAt(const std::string& url, Failures::Source source) {
    listed_.push_back({url, std::nullopt});
    try {
        const auto response = connection_.send("PROPFIND", url, std::string(kListingBody), "1");
        if (response.statusCode == 403 && sameResource(url, entered_)) findings_.enteredRefused = true;
        checkStatus(response, url);
        // A guessed address that answers with something other than a multistatus (a server that
        // answers any path with a page) is not there; a 207 that cannot be read is told.
        if (source != Failures::Source::entered && response.statusCode != 207 &&
            !CalDAVCalendarParser::isMultistatus(response.body))
            return std::nullopt;
        listed_.back().answer = response.body;
        return response.body;
    } catch (const std::exception&) {
        failures_.note(std::current_exception(), source);
        return std::nullopt;
    }
}

bool Search::listHome(const std::string& home, Failures::Source source) {
    const auto* earlier = listedAlready(home);
    const auto answer = earlier ? earlier->answer : listAt(home, source);
    if (!answer) return false;
    auto calendars = calendarsBelow(home, *answer);
    if (calendars.empty()) return false;
    findings_.listing = Listing{home, std::move(calendars)};
    return true;
}

bool Search::listLoginsHome(const std::string& home) {
    findings_.loginsHomeNamed = true;
    const bool found = listHome(home, Failures::Source::entered);
    // Read, even empty, it is worth telling: the account then has no calendars.
    if (const auto* place = listedAlready(home); place && place->answer) findings_.loginsHomeRead = true;
    return found;
}

std::optional<Search::NamedHome> Search::homeNamedBy(const std::string& url, const std::string& answer) {
    const auto links = CalDAVCalendarParser::parseResourceLinks(answer);
    noteRoot(resolvedHref(url, links.principalCollectionSet));
    // The current-user-principal is always the login's (RFC 5397).
    const auto principal = resolvedHref(url, links.currentUserPrincipal);
    if (principal) noteRoot(parentOf(*principal));
    const bool loginsPrincipal = principal && sameResource(*principal, url);
    if (auto home = followed(url, links.calendarHomeSet)) return NamedHome{std::move(*home), loginsPrincipal};
    if (loginsPrincipal) return std::nullopt;
    const auto followedPrincipal = followed(url, links.currentUserPrincipal);
    if (!followedPrincipal) return std::nullopt;
    const auto principalAnswer = linksOf(*followedPrincipal, Failures::Source::entered);
    if (!principalAnswer) return std::nullopt;
    const auto principalLinks = CalDAVCalendarParser::parseResourceLinks(*principalAnswer);
    noteRoot(resolvedHref(*followedPrincipal, principalLinks.principalCollectionSet));
    auto home = followed(*followedPrincipal, principalLinks.calendarHomeSet);
    if (!home) return std::nullopt;
    return NamedHome{std::move(*home), true};
}

std::optional<std::string> Search::followed(const std::string& from, std::string_view href) {
    std::string elsewhere;
    auto url = resolvedHref(from, href, &elsewhere);
    if (!elsewhere.empty()) failures_.pointedElsewhere(elsewhere);
    return url;
}

void Search::noteRoot(const std::optional<std::string>& url) {
    if (url && std::none_of(namedRoots_.begin(), namedRoots_.end(),
                            [&](const std::string& known) { return sameResource(known, *url); }))
        namedRoots_.push_back(*url);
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

const Search::Listed* Search::listedAlready(const std::string& url) const {
    const auto at = std::find_if(listed_.begin(), listed_.end(),
                                 [&](const Listed& place) { return sameResource(place.url, url); });
    return at == listed_.end() ? nullptr : &*at;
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

namespace {

// Adds the calendars of `listing` with that id to `urls`, each place once.
void addCalendarsOfID(const Listing& listing, const std::string& calendarID, std::vector<std::string>& urls) {
    for (const auto& calendar : listing.calendars) {
        if (calendar.id != calendarID) continue;
        const auto url = resolvedHref(listing.listedAt, calendar.href);
        if (url && std::none_of(urls.begin(), urls.end(),
                                [&](const std::string& seen) { return sameResource(seen, *url); }))
            urls.push_back(*url);
    }
}

// Several calendars of that id where the server names no home for the login: none is read, and
// the user is told where they were seen.
CalendarSyncError several(const std::string& calendarID, const std::vector<std::string>& urls) {
    std::vector<std::string> shown;
    for (const auto& url : urls) shown.push_back(shownAddress(url));
    std::ranges::sort(shown);  // the same text whichever of them the listing gave first
    return CalendarSyncError::severalCalendarsOfID(calendarID, shown);
}

// The account lacks the calendar: where the server's root lists one of that id beside the
// account's home, the user is told where, and it is not read. `homeRead`: whether the account's
// calendars were listed.
CalendarSyncError missing(const Search::Findings& found, const std::string& calendarID,
                          std::vector<std::string> available, bool homeRead = true) {
    std::vector<std::string> seen;
    if (found.outside) addCalendarsOfID(*found.outside, calendarID, seen);
    if (found.homeUnknown && seen.size() > 1) return several(calendarID, seen);
    if (!seen.empty())
        return CalendarSyncError::calendarOutsideHome(calendarID, shownAddress(seen.front()),
                                                      std::move(available), homeRead);
    return CalendarSyncError::calendarNotFound(calendarID, std::move(available));
}

// Where the root stood in for a home the server does not name: what it lists of that id, outside
// the account's, or nothing.
std::exception_ptr seenOutside(const Search::Findings& found, const std::string& calendarID) {
    if (!found.homeUnknown) return nullptr;
    auto told = missing(found, calendarID, {}, false);
    if (told.kind() == CalendarSyncError::Kind::calendarNotFound) return nullptr;
    return std::make_exception_ptr(std::move(told));
}

// The subject of a failure, or nothing.
std::string subjectOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncError& error) {
        return error.subject();
    } catch (...) {
    }
    return {};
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
        const auto& found = search.findings();
        // The login's home was read and is empty: that is what to tell, rather than the status of
        // an address guessed on the way.
        if (found.loginsHomeRead && foundNone(searchFailure)) throw missing(found, calendarID, {});
        // Where the server names no home for the login, calendars of that id the root lists are
        // told of rather than why no home was found (unless that is a refused login).
        const auto told = mostTellingFailure({seenOutside(found, calendarID), addressFailure, searchFailure});
        // The address asked, guessed from what the user entered, was refused, and the account's
        // calendars could not be listed: the address entered is named only where it was itself
        // refused; otherwise the address that was.
        if (refusedAddress(told) && told == addressFailure) {
            if (found.enteredRefused)
                throw CalendarSyncError::accessDenied(shownAddress(base), calendarID, {}, false);
            throw CalendarSyncError::accessDenied(subjectOf(addressFailure), calendarID, {}, false,
                                                  CalendarSyncError::Refused::addressGuessed);
        }
        std::rethrow_exception(told);
    }
    const auto& found = search.findings();
    std::vector<std::string> matching;
    addCalendarsOfID(*listing, calendarID, matching);
    // Where the server names no home for the login, a calendar of that id is read only where the
    // account has no other: the order of a listing says nothing of which is meant. Those under
    // another login's name are not the account's, and are no rivals ("Load calendars" leaves
    // them out too).
    if (found.homeUnknown && matching.size() > 1) throw several(calendarID, matching);
    if (!matching.empty()) return matching.front();
    std::vector<std::string> available;
    for (const auto& calendar : listing->calendars)
        if (calendar.id != calendarID) available.push_back(calendar.id);
    throw missing(found, calendarID, std::move(available));
}

std::vector<CalendarInfo> listCalendars(const CalDAVConnection& connection, const std::string& base) {
    Search search(connection, base);
    std::optional<Listing> listing;
    try {
        listing = search.run();
    } catch (const std::exception&) {
        const auto failure = std::current_exception();
        const auto& found = search.findings();
        if (!found.homeUnknown || !found.outside) throw;
        std::vector<std::string> seen;
        for (const auto& calendar : found.outside->calendars)
            if (const auto url = resolvedHref(found.outside->listedAt, calendar.href))
                seen.push_back(shownAddress(*url));
        std::ranges::sort(seen);
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        std::rethrow_exception(mostTellingFailure(
            {std::make_exception_ptr(CalendarSyncError::calendarsSeenOutside(seen)), failure}));
    }
    // A server's root may list two calendars of one id; the list names each id once. Where no home
    // is named, a sync reads neither of them, so neither is offered.
    std::vector<CalendarInfo> listed;
    std::vector<std::string> shared;
    for (const auto& calendar : listing->calendars) {
        if (std::none_of(listed.begin(), listed.end(),
                         [&](const CalendarInfo& earlier) { return earlier.id == calendar.id; }))
            listed.push_back(calendar);
        else if (search.findings().homeUnknown)
            shared.push_back(calendar.id);
    }
    std::erase_if(listed,
                  [&](const CalendarInfo& calendar) { return std::ranges::count(shared, calendar.id) > 0; });
    if (listed.empty() && !shared.empty()) {
        std::vector<std::string> urls;
        addCalendarsOfID(*listing, shared.front(), urls);
        throw several(shared.front(), urls);
    }
    return listed;
}

}  // namespace CalDAVDiscovery
}  // namespace corvane
