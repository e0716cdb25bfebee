/*
 * Takes a parsed request through fixed gates to a route and builds the answer. Each request is
 * logged, then its Host and Origin are checked; OPTIONS and /health are answered without a key,
 * and everything else needs the API key before the route table is searched. Exceptions thrown by a
 * route become JSON error answers. The static helpers for paging, cursors, cooldowns and times are
 * there for the routes to share. mutex_ guards the route table and the time stamps,
 * storedKeyMutex_ the cached key, and neither is held while a route handler or the keychain runs.
 */
#include "localapi/LocalAPIHandlers.hpp"

#include <date/tz.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "BuildInfo.hpp"
#include "automation/LocalHTTPAPISettings.hpp"
#include "core/common/DecimalFormat.hpp"
#include "core/common/Regex.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "localapi/APIError.hpp"

namespace corvane::localapi {

namespace {

// Builds the value of an Allow header: GET and HEAD give "GET, HEAD".
std::string joinedMethods(const std::vector<std::string>& methods) {
    std::string joined;
    for (const auto& method : methods) joined += (joined.empty() ? "" : ", ") + method;
    return joined;
}

// /health answers whatever the method. Named are those of RFC 9110 and PATCH; CONNECT is
// not, as its target is a host and port, never a path.
const std::vector<std::string> healthMethods = {"GET",    "HEAD",  "POST",  "PUT",
                                                "DELETE", "PATCH", "TRACE", "OPTIONS"};

// Limits in bytes of the escaped text, not of the text as received.
constexpr std::size_t maximumLoggedMethod = 32;
constexpr std::size_t maximumLoggedPath = 512;
constexpr std::size_t maximumLoggedOrigin = 256;

using Digest = std::array<std::uint8_t, 32>;

// The digest has 32 bytes whatever the length of the text, so keysMatch can compare keys of
// different lengths in the same number of steps.
Digest sha256(std::string_view text) {
    Digest digest{};
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    // Goes in as the size of the buffer and comes back as the number of bytes written.
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    return digest;
}

// Equal keys give equal digests; the loop looks at every byte whatever differs, so the time
// taken tells nothing about how much of a guess was right.
bool keysMatch(std::string_view given, std::string_view stored) {
    const auto a = sha256(given);
    const auto b = sha256(stored);
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

// Writes a code point in one to four bytes: the first byte tells the length, each later one
// carries six bits. U+00E9 takes the second branch: 0xC0 | 3 gives C3, 0x80 | 0x29 gives A9.
void appendUTF8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// One log line per request whatever the request holds: controls (line breaks above all) are
// written as "\xNN" or "\u{NNNN}", malformed UTF-8 as U+FFFD, and the field is cut short.
std::string escapedForLog(std::string_view text, std::size_t maximumBytes) {
    std::string out;
    std::size_t offset = 0;
    while (const auto decoded = Unicode::decodeAt(text, offset)) {
        // Checked before each code point, so an escape is never cut in half and the result may run
        // a little over. With a limit of 32, 31 bytes may still gain an escape of 8 and then the
        // dots, 42 in all. Text that ends right at the limit gets no dots.
        if (out.size() >= maximumBytes) {
            out += "...";
            break;
        }
        const char32_t c = decoded->codePoint;
        char escape[16];
        // The backslash is escaped too, so that a request holding the four characters \x0A is
        // logged as \x5Cx0A and cannot pass for an escaped line break.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            out += escape;
        } else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(c));
            out += escape;
        } else {
            appendUTF8(out, c);
        }
        offset = decoded->next;
    }
    return out;
}

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Strict decoding: the length must be a multiple of four, and no spaces or line breaks are
// skipped. Each group of four characters is gathered into 24 bits, then written as three bytes
// less one for each "=". "NTA=" has the values 13, 19, 0 and one padding, which gives the two
// bytes "50". Empty text decodes to an empty string, not to none.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding only in the last group, only at its end, at most two.
                if (i + 4 != text.size() || j < 2) return std::nullopt;
                ++padding;
                // Padding still shifts, so that the bits before it end up in the same place as in
                // a full group.
                group <<= 6;
                continue;
            }
            // A character after "=" inside the group, as in "NT=A", is malformed.
            if (padding > 0) return std::nullopt;
            const auto position = base64Alphabet.find(c);
            if (position == std::string_view::npos) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(position);
        }
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte keeps a char above 0x7F from being widened as a negative
        // number, which would fill the upper bits of the group.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(base64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(base64Alphabet[(group >> 12) & 0x3F]);
        // A last group of one byte ends in "==", one of two bytes in "=".
        out.push_back(i + 1 < bytes.size() ? base64Alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back(i + 2 < bytes.size() ? base64Alphabet[group & 0x3F] : '=');
    }
    return out;
}

// Compact, keys in ascending order (the JSON object keeps them sorted), malformed UTF-8 in
// strings written as U+FFFD.
std::string writeJSON(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

LocalAPIHandlers::LocalAPIHandlers(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                   std::shared_ptr<SecretStoreProtocol> keychainStore,
                                   std::shared_ptr<LoggingService> loggingService)
    : appSettingsStore_(std::move(appSettingsStore)),
      keychainStore_(std::move(keychainStore)),
      loggingService_(std::move(loggingService)) {}

// Logging comes first, so refused requests are logged as well, and a HEAD request is logged as
// HEAD although it is answered as GET.
HTTPResponse LocalAPIHandlers::handle(const HTTPRequest& request) {
    logRequest(request);
    if (request.method != "HEAD") return answer(request);
    // The headers GET would get, Content-Length included, and no body (RFC 9110 §9.3.2).
    HTTPRequest asGet = request;
    asGet.method = "GET";
    auto headers = answer(asGet);
    // Cleared only after the answer is built, so Content-Length still tells the size of the GET
    // body.
    headers.body.clear();
    return headers;
}

HTTPResponse LocalAPIHandlers::answer(const HTTPRequest& request) {
    // A page on another site, or a name that a rebinding DNS points at 127.0.0.1, is turned
    // away before anything runs.
    const auto* host = request.header("host");
    if (!host || !isAllowedHost(*host, request.localPort))
        return errorResponse(400, "invalid_request", "Host is not allowed.", nlohmann::json::object(),
                             request);
    // A request without an Origin header passes, as clients other than browsers need not send one;
    // a missing Host does not.
    if (const auto* origin = request.header("origin"); origin && !isAllowedOrigin(*origin))
        return errorResponse(400, "invalid_request", "Origin is not allowed.", nlohmann::json::object(),
                             request);
    // Comes before the key check, because a browser's CORS preflight does not carry the X-API-Key
    // value itself.
    if (request.method == "OPTIONS") {
        // What the target answers (RFC 9110 §9.3.7); a path no route serves, OPTIONS alone.
        auto methods = request.path == "/health" ? healthMethods : allowedMethods(request);
        if (methods.empty()) methods.push_back("OPTIONS");
        auto options = response(204, "", std::nullopt, request);
        options.headers["Allow"] = joinedMethods(methods);
        return options;
    }
    if (request.path == "/health") {
        return jsonResponse({{"ok", true}, {"service", "corvane"}, {"version", std::string(build::kVersion)}},
                            request);
    }
    if (!isAuthorized(request)) {
        auto refusal = errorResponse(401, "invalid_api_key", "API key is missing or invalid",
                                     nlohmann::json::object(), request);
        // A 401 names how to authenticate (RFC 9110 §11.6.1): the key goes in this header.
        refusal.headers["WWW-Authenticate"] = std::string(apiKeyChallenge);
        return refusal;
    }
    // APIError must be caught before std::exception, its base class; the other way round its
    // status, code and details would be lost in a 500.
    try {
        return dispatchAuthenticated(request);
    } catch (const APIError& error) {
        return errorResponse(error.status, error.code, error.message, error.details, request);
    } catch (const std::exception& error) {
        return errorResponse(500, "internal_error", error.what(), nlohmann::json::object(), request);
    } catch (...) {
        return errorResponse(500, "internal_error", "Unknown error", nlohmann::json::object(), request);
    }
}

// The settings are loaded for each request, so a new key reference counts at once; only the key
// behind the reference is cached. Any missing piece, be it header, reference or stored key, means
// not authorized.
bool LocalAPIHandlers::isAuthorized(const HTTPRequest& request) {
    const auto* given = request.header("x-api-key");
    if (!given) return false;
    const auto settings = localHTTPAPISettings(appSettingsStore_->load(*loggingService_).automation);
    if (!settings.apiKeyKeychainRef) return false;
    const auto stored = storedKey(*settings.apiKeyKeychainRef);
    // An empty stored key would otherwise match an empty header.
    if (!stored || stored->empty()) return false;
    return keysMatch(*given, *stored);
}

// Returns the cached key while it belongs to the same reference and is younger than
// storedKeyLifetime, else reads the keychain. The lock is released for that read, so a slow one
// does not block others. If forgetStoredKey runs meanwhile, say moving the generation from 3 to 4,
// the key just read may be outdated: this call still returns it, but does not cache it. A missing
// key is cached like a found one.
std::optional<std::string> LocalAPIHandlers::storedKey(const std::string& reference) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(storedKeyMutex_);
        if (storedKey_ && storedKey_->reference == reference &&
            std::chrono::steady_clock::now() - storedKey_->readAt < storedKeyLifetime)
            return storedKey_->key;
        generation = storedKeyGeneration_;
    }
    // Taken before the read, so the time the keychain needs counts towards the key's age.
    const auto readAt = std::chrono::steady_clock::now();
    auto key = keychainStore_->load(reference);
    std::lock_guard lock(storedKeyMutex_);
    if (generation == storedKeyGeneration_) storedKey_ = StoredKey{reference, key, readAt};
    return key;
}

// Clearing the cache is not enough: the new generation also stops a read already under way from
// putting the old key back.
void LocalAPIHandlers::forgetStoredKey() {
    std::lock_guard lock(storedKeyMutex_);
    storedKey_.reset();
    ++storedKeyGeneration_;
}

// The first route that fits in the order of addRoute wins, so a prefix route hides later routes of
// the same method below its path.
HTTPResponse LocalAPIHandlers::dispatchAuthenticated(const HTTPRequest& request) {
    RouteHandler handler;
    {
        // The handler is copied and the lock released before it runs: handlers take this mutex
        // themselves, for instance to set the time of a sync, and so does allowedMethods.
        std::lock_guard lock(mutex_);
        for (const auto& route : routes_) {
            if (route.method != request.method) continue;
            const bool matches =
                route.prefix ? request.path.starts_with(route.path) : request.path == route.path;
            if (matches) {
                handler = route.handler;
                break;
            }
        }
    }
    if (!handler) {
        // No route fitted both method and path. If the path is served under other methods the
        // answer is 405 and lists them, in the body and in the Allow header; otherwise it is 404.
        const auto allowed = allowedMethods(request);
        if (allowed.empty()) throw APIError(404, "not_found", "Resource not found");
        auto refusal =
            errorResponse(405, "method_not_allowed", "Method not allowed", {{"allowed", allowed}}, request);
        refusal.headers["Allow"] = joinedMethods(allowed);
        return refusal;
    }
    return handler(request);
}

// Lists the methods of the routes that serve this path, in the order they were added. HEAD follows
// GET, since handle answers it through the GET route, and OPTIONS closes any list that is not
// empty. GET and PUT routes give GET, HEAD, PUT, OPTIONS. An empty list means that no route serves
// the path.
std::vector<std::string> LocalAPIHandlers::allowedMethods(const HTTPRequest& request) {
    const auto& path = request.path;
    const auto components = request.pathComponents();
    const auto answered = [&](const std::string& shape) {
        HTTPRequest shaped;
        shaped.path = shape;
        const auto pieces = shaped.pathComponents();
        return std::ranges::equal(pieces, components,
                                  [](const std::string& piece, const std::string& component) {
                                      return piece == "*" || piece == component;
                                  });
    };
    std::vector<std::string> methods;
    std::lock_guard lock(mutex_);
    for (const auto& route : routes_) {
        // A prefix alone may cover paths its handler does not serve, so a prefix route that names
        // shapes in answers must fit one of them. Without shapes the prefix decides.
        const bool matches = route.prefix
                                 ? path.starts_with(route.path) &&
                                       (route.answers.empty() || std::ranges::any_of(route.answers, answered))
                                 : path == route.path;
        if (!matches || std::find(methods.begin(), methods.end(), route.method) != methods.end()) continue;
        methods.push_back(route.method);
        if (route.method == "GET") methods.push_back("HEAD");
    }
    if (!methods.empty()) methods.push_back("OPTIONS");
    return methods;
}

void LocalAPIHandlers::addRoute(Route route) {
    std::lock_guard lock(mutex_);
    routes_.push_back(std::move(route));
}

// The whole text is compared, so an origin with a port or in other letter case does not match.
bool LocalAPIHandlers::isAllowedOrigin(const std::string& origin) {
    return origin == "http://127.0.0.1" || origin == "http://localhost";
}

// The host must name the loopback address and the port of the listener: with port 8080,
// "LocalHost:8080" passes, while "localhost" and "localhost:80" do not. The parser leaves
// localPort at 0, so it has to be set before the request is handled.
bool LocalAPIHandlers::isAllowedHost(const std::string& host, std::uint16_t port) {
    const auto colon = host.rfind(':');
    if (colon == std::string::npos) return false;
    std::string name = host.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return (name == "127.0.0.1" || name == "localhost") && host.substr(colon + 1) == std::to_string(port);
}

// Every answer built in this class comes through here, errors included, so a page from an allowed
// origin can read those too. Other origins get no CORS headers.
HTTPResponse LocalAPIHandlers::response(int status, std::string body,
                                        const std::optional<std::string>& contentType,
                                        const HTTPRequest& request) {
    HTTPResponse out;
    out.statusCode = status;
    // A 204 has no body and so no length (RFC 9110 §8.6).
    if (status != 204) out.headers["Content-Length"] = std::to_string(body.size());
    out.headers["Connection"] = "close";
    if (contentType) out.headers["Content-Type"] = *contentType;
    if (const auto* origin = request.header("origin"); origin && isAllowedOrigin(*origin)) {
        out.headers["Access-Control-Allow-Origin"] = *origin;
        out.headers["Access-Control-Allow-Headers"] = "Content-Type, X-API-Key";
        out.headers["Access-Control-Allow-Methods"] = "GET, POST, PUT, OPTIONS";
        // The headers above depend on the request's Origin, so a cache must not give this answer
        // to another origin.
        out.headers["Vary"] = "Origin";
    }
    // Moved last, as its size is needed above.
    out.body = std::move(body);
    return out;
}

HTTPResponse LocalAPIHandlers::jsonResponse(const nlohmann::json& value, const HTTPRequest& request,
                                            int status) {
    std::string body;
    try {
        body = writeJSON(value);
    } catch (const std::exception& error) {
        // Never a success with an empty object in place of the value.
        return errorResponse(500, "internal_error", error.what(), nlohmann::json::object(), request);
    }
    return response(status, std::move(body), "application/json", request);
}

// Details that are not an object are replaced by {}, so clients can rely on the type.
HTTPResponse LocalAPIHandlers::errorResponse(int status, const std::string& code, const std::string& message,
                                             const nlohmann::json& details, const HTTPRequest& request) {
    const nlohmann::json body = {{"error",
                                  {{"code", code},
                                   {"message", message},
                                   {"details", details.is_object() ? details : nlohmann::json::object()}}}};
    return response(status, writeJSON(body), "application/json", request);
}

// A limit is corrected rather than refused: 0 becomes 1, 9000 becomes 500, and one that cannot be
// read becomes 50. A malformed cursor throws instead, since guessing a position would silently
// return the wrong items.
LocalAPIHandlers::Pagination LocalAPIHandlers::pagination(const std::map<std::string, std::string>& query) {
    std::int64_t limit = 50;
    if (const auto found = query.find("limit"); found != query.end())
        limit = parseSignedDecimal(found->second).value_or(50);
    limit = std::clamp<std::int64_t>(limit, 1, 500);
    const auto cursor = query.find("cursor");
    return {limit,
            decodeCursor(cursor == query.end() ? std::nullopt : std::optional<std::string>(cursor->second))};
}

// A cursor is the offset of the next item as decimal text in Base64: "NTA=" is 50. A missing or
// empty one starts at 0. An offset past the end is accepted here and gives an empty page.
std::int64_t LocalAPIHandlers::decodeCursor(const std::optional<std::string>& cursor) {
    if (!cursor || cursor->empty()) return 0;
    const auto bytes = decodeBase64(*cursor);
    const auto offset = bytes ? parseSignedDecimal(*bytes) : std::nullopt;
    if (!offset || *offset < 0) throw APIError(400, "invalid_request", "Invalid cursor.");
    return *offset;
}

std::string LocalAPIHandlers::encodeCursor(std::int64_t offset) {
    return encodeBase64(std::to_string(offset));
}

// Builds the items from the offset on, calling payload with each index. With 120 items and a limit
// of 50, offset 50 gives items 50 to 99 and the cursor for 100, "MTAw"; offset 100 gives the last
// 20 and a null cursor.
nlohmann::json LocalAPIHandlers::page(std::size_t count, const Pagination& pagination,
                                      const std::function<nlohmann::json(std::size_t)>& payload) {
    const auto total = static_cast<std::int64_t>(count);
    auto items = nlohmann::json::array();
    // The difference is compared with the limit because the offset comes from the client: offset
    // plus limit could overflow for a huge one.
    for (auto i = pagination.offset; i < total && i - pagination.offset < pagination.limit; ++i)
        items.push_back(payload(static_cast<std::size_t>(i)));
    const auto next = pagination.offset + static_cast<std::int64_t>(items.size());
    nlohmann::json result = nlohmann::json::object();
    result["items"] = std::move(items);
    result["nextCursor"] = next < total ? nlohmann::json(encodeCursor(next)) : nlohmann::json(nullptr);
    return result;
}

// Only checks; the caller records the new time itself. With 10 seconds, a call after 4 throws a
// 409 and one after exactly 10 passes. Without an earlier time nothing is refused.
void LocalAPIHandlers::enforceCooldown(const std::optional<MonotonicTime>& last, double seconds,
                                       const std::string& code, const std::string& message,
                                       MonotonicTime now) {
    if (!last) return;
    const std::chrono::duration<double> elapsed = now - *last;
    if (elapsed.count() < seconds) throw APIError(409, code, message);
}

std::string LocalAPIHandlers::iso8601(TimePoint time) {
    // Looked up on the first call and kept while the process runs, whereas localDay asks for the
    // zone each time.
    static const date::time_zone* const zone = currentTimeZone();
    return formatISO8601(time, zone);
}

// The pattern admits only whole seconds with "Z" or a numeric offset, so "2024-05-01T10:00:00.5Z"
// and a time without a zone give none. It checks the shape alone; the values are left to the
// parser of the outer namespace, which must be named in full or this method would call itself.
std::optional<TimePoint> LocalAPIHandlers::parseISO8601(std::string_view text) {
    static const Regex internetDateTime(
        R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$)");
    if (!internetDateTime.matches(text)) return std::nullopt;
    return corvane::parseISO8601(text);
}

// The end is the midnight of the next date, not the start plus 24 hours, since a day on which the
// clocks change has 23 or 25. Where a change makes midnight occur twice or not at all,
// choose::earliest settles on one instant instead of throwing.
std::pair<TimePoint, TimePoint> LocalAPIHandlers::localDay(TimePoint now) {
    const date::time_zone* zone = currentTimeZone();
    const auto day = date::floor<date::days>(zone->to_local(now));
    return {zone->to_sys(day, date::choose::earliest),
            zone->to_sys(day + date::days{1}, date::choose::earliest)};
}

// Of the key, only its presence is logged, never its value. The texts that come from the client go
// through escapedForLog, which keeps the message on one line.
std::string LocalAPIHandlers::requestLogMessage(const HTTPRequest& request) {
    const auto* origin = request.header("origin");
    return "HTTP " + escapedForLog(request.method, maximumLoggedMethod) + " " +
           escapedForLog(request.path, maximumLoggedPath) +
           " origin=" + (origin ? escapedForLog(*origin, maximumLoggedOrigin) : std::string("<none>")) +
           " X-API-Key: " + (request.header("x-api-key") ? "***" : "<missing>");
}

void LocalAPIHandlers::logRequest(const HTTPRequest& request) {
    loggingService_->log(requestLogMessage(request), LoggingService::LogLevel::info, "LocalAPI");
}

// The time stamps are read and set under mutex_, so these methods must not be called by code in
// this class that already holds it.
std::optional<LocalAPIHandlers::MonotonicTime> LocalAPIHandlers::lastRecordingStartAt() const {
    std::lock_guard lock(mutex_);
    return lastRecordingStartAt_;
}

void LocalAPIHandlers::setLastRecordingStartAt(MonotonicTime time) {
    std::lock_guard lock(mutex_);
    lastRecordingStartAt_ = time;
}

std::optional<LocalAPIHandlers::MonotonicTime> LocalAPIHandlers::lastCalendarSyncAt() const {
    std::lock_guard lock(mutex_);
    return lastCalendarSyncAt_;
}

void LocalAPIHandlers::setLastCalendarSyncAt(MonotonicTime time) {
    std::lock_guard lock(mutex_);
    lastCalendarSyncAt_ = time;
}

}  // namespace corvane::localapi
