#include "calendar/CalDAVCalendarService.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "calendar/ICalendarText.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/URLComponents.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {
namespace {

using namespace std::chrono;

constexpr seconds kRequestTimeout{30};
// However steadily a server drips bytes, no calendar request holds its caller longer; twice
// the idle limit leaves room for the largest reply we read over a slow link.
constexpr seconds kRequestDeadline{60};
constexpr double kDefaultTimeToLive = 60.0;
constexpr double kShortestPollInterval = 10.0;

constexpr std::string_view kCalendarsSegment = "/calendars/";

std::string trimmed(std::string_view text) {
    return std::string(CalDAVCalendarParser::text::trimmed(text));
}

// Percent-encodes everything a URL path may not hold, and "/", so a user name or calendar
// identifier such as "a/b", ".." or "Team Calendar" stays one path segment.
std::string encodedPathSegment(std::string_view text) {
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<URLComponents> urlOf(std::string_view text) {
    auto parts = URLComponents::parse(trimmed(text));
    if (!parts || !parts->scheme || !parts->hostAndPort) return std::nullopt;
    return parts;
}

// The last segment of the address's path, decoded: the id a calendar at that address has.
std::string lastPathSegment(const URLComponents& parts) {
    return CalDAVCalendarParser::calendarID(parts.path);
}

// An href from the reply to `requestURL`, as an absolute URL. Nothing when it is empty or
// names another server: the login meant for this one is never sent elsewhere.
std::optional<std::string> resolvedHref(const std::string& requestURL, std::string_view written) {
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
        if (!sameServer(target.scheme.value_or(base.scheme.value_or("")), base.scheme) ||
            !sameServer(target.hostAndPort, base.hostAndPort))
            return std::nullopt;
        base.path = target.path;
    } else if (target.path.starts_with('/')) {
        base.path = target.path;
    } else {
        base.path = base.path.substr(0, base.path.rfind('/') + 1) + target.path;
    }
    if (base.path.empty()) base.path = "/";
    return base.string();
}

// Statuses that say the address guessed for a calendar is not where it lives.
bool meansNotThere(const CalendarSyncError& error) {
    if (error.kind() != CalendarSyncError::Kind::requestFailed) return false;
    const int status = error.status();
    return status == 403 || status == 404 || status == 405 || status == 409 || status == 410;
}

// Where discovery found a chosen calendar whose address had to be looked for, per
// configuration, for the life of the process: later polls query it at once.
class FoundCalendars {
  public:
    std::optional<std::string> get(const CalendarFetchCoordinator::SourceKey& key) {
        const std::lock_guard lock(mutex_);
        const auto at = found_.find(key);
        return at == found_.end() ? std::nullopt : std::optional(at->second);
    }
    void set(const CalendarFetchCoordinator::SourceKey& key, std::string url) {
        const std::lock_guard lock(mutex_);
        found_[key] = std::move(url);
    }
    void forget(const CalendarFetchCoordinator::SourceKey& key) {
        const std::lock_guard lock(mutex_);
        found_.erase(key);
    }

  private:
    std::mutex mutex_;
    std::map<CalendarFetchCoordinator::SourceKey, std::string> found_;
};

FoundCalendars& foundCalendars() {
    static FoundCalendars found;
    return found;
}

std::string utcStamp(CalendarEvent::Instant instant) {
    return formatTimeUTC(instant, "%Y%m%dT%H%M%SZ");
}

void checkStatus(const HTTPResponse& response) {
    if (response.statusCode == 0) throw CalendarSyncError::invalidResponse();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw CalendarSyncError::requestFailed(response.statusCode);
}

}  // namespace

CalDAVCalendarService::CalDAVCalendarService(std::shared_ptr<HTTPTransport> transport,
                                             std::shared_ptr<CalendarFetchCoordinator> coordinator,
                                             ZoneProvider systemZone)
    : transport_(transport ? std::move(transport) : CurlHTTPTransport::shared()),
      coordinator_(coordinator ? std::move(coordinator) : sharedCoordinator()),
      systemZone_(systemZone ? std::move(systemZone) : ZoneProvider(currentTimeZone)) {}

std::shared_ptr<CalendarFetchCoordinator> CalDAVCalendarService::sharedCoordinator() {
    static const auto coordinator = std::make_shared<CalendarFetchCoordinator>();
    return coordinator;
}

std::optional<std::string> CalDAVCalendarService::calendarURL(const std::string& baseURLString,
                                                              const std::string& username,
                                                              const std::string& calendarID) {
    auto parts = urlOf(baseURLString);
    if (!parts) return std::nullopt;
    if (calendarID.empty() || lastPathSegment(*parts) == calendarID) return parts->string();
    if (parts->path.find(kCalendarsSegment) != std::string::npos) {
        const auto home = calendarHomeURL(baseURLString, username);
        if (!home) return std::nullopt;
        auto calendar = URLComponents::split(*home);
        calendar.path += encodedPathSegment(calendarID) + "/";
        return calendar.string();
    }
    if (!parts->path.ends_with('/')) parts->path += '/';
    parts->path += "calendars/" + encodedPathSegment(username) + "/" + encodedPathSegment(calendarID) + "/";
    return parts->string();
}

std::optional<std::string> CalDAVCalendarService::calendarHomeURL(const std::string& baseURLString,
                                                                  const std::string& username) {
    auto parts = urlOf(baseURLString);
    if (!parts) return std::nullopt;
    const auto user = encodedPathSegment(trimmed(username));
    if (const auto at = parts->path.find(kCalendarsSegment); at != std::string::npos) {
        parts->path = parts->path.substr(0, at + kCalendarsSegment.size()) + user + "/";
    } else {
        if (!parts->path.ends_with('/')) parts->path += '/';
        parts->path += "calendars/" + user + "/";
    }
    return parts->string();
}

std::vector<CalendarInfo> CalDAVCalendarService::parseCalendarList(std::string_view body) {
    return CalDAVCalendarParser::parseCalendarList(body);
}

std::string CalDAVCalendarService::calendarQueryBody(Instant from, Instant to) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
           "  <d:prop>\n"
           "    <c:calendar-data />\n"
           "  </d:prop>\n"
           "  <c:filter>\n"
           "    <c:comp-filter name=\"VCALENDAR\">\n"
           "      <c:comp-filter name=\"VEVENT\">\n"
           "        <c:time-range start=\"" +
           utcStamp(from) + "\" end=\"" + utcStamp(to) +
           "\"/>\n"
           "      </c:comp-filter>\n"
           "    </c:comp-filter>\n"
           "  </c:filter>\n"
           "</c:calendar-query>";
}

HTTPResponse CalDAVCalendarService::send(const std::string& method, const std::string& url,
                                         const std::string& username, const std::string& password,
                                         std::string body, const char* depth) const {
    const auto parts = URLComponents::split(url);
    if (!parts.isHTTPS() && !isLoopbackHost(parts.host()))
        throw HTTPTransportError(
            HTTPTransportError::Reason::unsupportedURL,
            "CalDAV credentials are sent only over https (plain http only to this computer).");
    HTTPRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.credentials = HTTPCredentials{username, password};
    request.body = std::move(body);
    request.timeout = kRequestTimeout;
    request.totalTimeLimit = kRequestDeadline;
    request.maxResponseBytes = CalDAVCalendarParser::kLargestXMLReply;
    try {
        return transport_->send(request);
    } catch (const HTTPTransportError& error) {
        if (error.reason() == HTTPTransportError::Reason::responseTooLarge)
            throw CalendarSyncError::invalidResponse();
        throw;
    }
}

std::vector<CalendarEvent> CalDAVCalendarService::fetchEvents(const AppSettings& settings,
                                                              const std::optional<std::string>& password,
                                                              Instant from, Instant to) const {
    const auto calDAV = calDAVSettings(settings.automation);
    const auto url = trimmed(calDAV.config.url);
    const auto username = trimmed(calDAV.config.username);
    const auto calendarName = trimmed(calDAV.name);
    if (url.empty() || username.empty() || !password || password->empty())
        throw CalendarSyncError::missingConfiguration();
    const auto calendar = calendarURL(url, username, calendarName);
    if (!calendar) throw CalendarSyncError::missingConfiguration();

    const CalendarFetchCoordinator::SourceKey key{*calendar, username, calendarName,
                                                  CalendarFetchCoordinator::fingerprint(username, *password)};
    double ttl = kDefaultTimeToLive;
    if (const auto autopilot = calendarAutopilotSettings(settings.automation); autopilot.enabled)
        ttl = std::min(std::max(static_cast<double>(autopilot.pollIntervalSec), kShortestPollInterval),
                       maxAutopilotBackgroundPollInterval);

    const std::string fallbackName = calDAV.name;
    const auto query = [&](const std::string& target) {
        const auto response = send("REPORT", target, username, *password, calendarQueryBody(from, to));
        checkStatus(response);
        return CalDAVCalendarParser::parseEvents(response.body, fallbackName, from, to, systemZone_());
    };
    return coordinator_->fetch(key, from, to, duration<double>(ttl), [&] {
        const auto target = foundCalendars().get(key).value_or(*calendar);
        std::exception_ptr failure;
        try {
            auto events = query(target);
            // An account or calendar home answers a calendar query with nothing rather than an error.
            if (!events.empty() || isCalendar(target, username, *password) != Answer::no) return events;
            failure = std::make_exception_ptr(CalendarSyncError::notACalendar());
        } catch (const CalendarSyncError& error) {
            if (!meansNotThere(error)) throw;
            failure = std::current_exception();
        }
        // The address is not the chosen calendar, nor does it lie where today's layout puts it:
        // the account's calendars say where it is.
        foundCalendars().forget(key);
        if (calendarName.empty()) std::rethrow_exception(failure);
        const auto located = locateCalendar(url, username, *password, calendarName);
        if (!located) std::rethrow_exception(failure);
        foundCalendars().set(key, *located);
        return query(*located);
    });
}

CalDAVCalendarService::Answer CalDAVCalendarService::isCalendar(const std::string& url,
                                                                const std::string& username,
                                                                const std::string& password) const {
    try {
        const auto response =
            send("PROPFIND", url, username, password,
                 "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                 "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype /></d:prop></d:propfind>",
                 "0");
        if (response.statusCode == 207 && response.body.find("collection") != std::string::npos)
            return parseCalendarList(response.body).empty() ? Answer::no : Answer::yes;
    } catch (const std::exception&) {
    }
    return Answer::unknown;  // a failed check proves nothing
}

std::vector<CalendarInfo> CalDAVCalendarService::listCalendars(const std::string& home,
                                                               const std::string& username,
                                                               const std::string& password) const {
    const auto response = send("PROPFIND", home, username, password,
                               "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                               "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\" "
                               "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
                               "  <d:prop>\n"
                               "    <d:displayname />\n"
                               "    <d:resourcetype />\n"
                               "    <cs:getctag />\n"
                               "    <c:supported-calendar-component-set />\n"
                               "  </d:prop>\n"
                               "</d:propfind>");
    checkStatus(response);
    return parseCalendarList(response.body);
}

CalDAVCalendarService::Listing CalDAVCalendarService::findCalendars(const std::string& base,
                                                                    const std::string& username,
                                                                    const std::string& password) const {
    const auto refusedLogin = [](const CalendarSyncError& error) {
        return error.kind() == CalendarSyncError::Kind::requestFailed && error.status() == 401;
    };
    // Today's layout first, "<address>/calendars/<user>/": one request where it holds.
    if (const auto home = calendarHomeURL(base, username)) {
        try {
            auto calendars = listCalendars(*home, username, password);
            if (!calendars.empty()) return {*home, std::move(calendars)};
        } catch (const CalendarSyncError& error) {
            if (refusedLogin(error)) throw;
        }
    }
    // Then as RFC 4791 and 6764 have clients find them: the principal the address names or
    // points to (current-user-principal), its calendar-home-set, and the calendars there.
    const auto ask = [&](const std::string& url) {
        return send("PROPFIND", url, username, password,
                    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                    "<d:prop><d:resourcetype /><d:displayname /><d:current-user-principal />"
                    "<c:calendar-home-set /></d:prop></d:propfind>",
                    "0");
    };
    const auto homeNamedBy = [&](const std::string& url,
                                 const std::string& body) -> std::optional<std::string> {
        const auto links = CalDAVCalendarParser::parseResourceLinks(body);
        if (auto home = resolvedHref(url, links.calendarHomeSet)) return home;
        const auto principal = resolvedHref(url, links.currentUserPrincipal);
        if (!principal || *principal == url) return std::nullopt;
        const auto response = ask(*principal);
        checkStatus(response);
        return resolvedHref(*principal,
                            CalDAVCalendarParser::parseResourceLinks(response.body).calendarHomeSet);
    };
    const auto address = urlOf(base);
    const std::string addressText = address->string();
    std::exception_ptr failure;
    try {
        std::optional<std::string> home;
        std::vector<CalendarInfo> itself;
        try {
            const auto response = ask(addressText);
            checkStatus(response);
            itself = parseCalendarList(response.body);
            home = homeNamedBy(addressText, response.body);
        } catch (const CalendarSyncError& error) {
            if (refusedLogin(error) || !meansNotThere(error) || (address->path != "" && address->path != "/"))
                throw;
        }
        // A bare server name: RFC 6764's well-known address leads to the server's CalDAV
        // context, usually by a redirect, which is followed on the same server only.
        if (!home && itself.empty() && (address->path.empty() || address->path == "/")) {
            auto wellKnown = *address;
            wellKnown.path = "/.well-known/caldav";
            wellKnown.query.reset();
            const auto wellKnownText = wellKnown.string();
            const auto response = ask(wellKnownText);
            if (response.statusCode >= 300 && response.statusCode <= 399 && response.location) {
                const auto context = resolvedHref(wellKnownText, *response.location);
                if (context && *context != addressText) {
                    const auto answer = ask(*context);
                    checkStatus(answer);
                    home = homeNamedBy(*context, answer.body);
                }
            } else if (response.statusCode == 207) {
                home = homeNamedBy(wellKnownText, response.body);
            }
        }
        if (home) {
            auto calendars = listCalendars(*home, username, password);
            if (!calendars.empty()) return {*home, std::move(calendars)};
        }
        // A calendar whose server names no home for the user still is a calendar.
        if (!itself.empty()) return {addressText, itself};
    } catch (const CalendarSyncError& error) {
        if (refusedLogin(error)) throw;
        if (!meansNotThere(error)) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    throw CalendarSyncError::noCalendarsFound();
}

std::optional<std::string> CalDAVCalendarService::locateCalendar(const std::string& base,
                                                                 const std::string& username,
                                                                 const std::string& password,
                                                                 const std::string& calendarID) const {
    std::optional<Listing> listing;
    try {
        listing = findCalendars(base, username, password);
    } catch (const CalendarSyncError& error) {
        if (error.kind() == CalendarSyncError::Kind::requestFailed && error.status() == 401) throw;
        return std::nullopt;
    } catch (const HTTPTransportError&) {
        return std::nullopt;  // the address's own answer says more than a failed search
    }
    for (const auto& calendar : listing->calendars)
        if (calendar.id == calendarID) return resolvedHref(listing->listedAt, calendar.href);
    return std::nullopt;
}

std::vector<CalendarInfo> CalDAVCalendarService::discoverCalendars(
    const std::string& baseURLString, const std::string& username,
    const std::optional<std::string>& password) const {
    const auto base = trimmed(baseURLString);
    const auto user = trimmed(username);
    if (base.empty() || user.empty() || !password || password->empty() || !urlOf(base))
        throw CalendarSyncError::missingConfiguration();
    return findCalendars(base, user, *password).calendars;
}

std::size_t CalDAVCalendarService::testConnection(const std::string& baseURLString,
                                                  const std::string& username,
                                                  const std::optional<std::string>& password,
                                                  const std::string& calendarID) const {
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.url = baseURLString;
    calDAV.config.username = username;
    calDAV.name = calendarID;
    setCalDAVSettings(settings.automation, calDAV);
    // One calendar day: 23 or 25 hours across a change of daylight-saving time.
    const auto now = system_clock::now();
    const auto zone = CalDAVCalendarParser::ICSTimeZone::of(systemZone_());
    const auto nowSeconds = floor<seconds>(now);
    const auto nextDay = zone.sysFromLocal(zone.localFromSys(nowSeconds) + days(1));
    return fetchEvents(settings, password, now, now + (nextDay - nowSeconds)).size();
}

}  // namespace corvane
