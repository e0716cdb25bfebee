#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/TimeFormat.hpp"
#include "core/permissions/PermissionService.hpp"
#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"

namespace corvane {
struct CalendarEvent;
struct Job;
struct RecordingSession;
class AppSettingsStoreProtocol;
class LoggingService;
class SecretStoreProtocol;
}  // namespace corvane
namespace corvane::localapi {

// The request side of the local API: the request log line, the Host and Origin checks, the
// preflight and health answers, the API key, the route table and the error answers.
class LocalAPIHandlers {
  public:
    using RouteHandler = std::function<HTTPResponse(const HTTPRequest&)>;
    // A path ending in "/" with `prefix` set matches every path that begins with it.
    struct Route {
        std::string method;
        std::string path;
        bool prefix = false;
        RouteHandler handler;
        // Of the paths a prefix route matches, those its handler answers, with "*" for any one
        // path component ("/jobs/*/cancel"); none given: all of them. "Allow" names a method
        // only for a path its route answers.
        std::vector<std::string> answers;
    };
    using MonotonicTime = std::chrono::steady_clock::time_point;
    // The challenge of a refused key: the scheme is the header the key is sent in.
    static constexpr std::string_view apiKeyChallenge = R"(X-API-Key realm="corvane")";

    LocalAPIHandlers(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                     std::shared_ptr<SecretStoreProtocol> keychainStore,
                     std::shared_ptr<LoggingService> loggingService);

    // Never throws: every outcome is an answer. HEAD is answered as GET without the body.
    HTTPResponse handle(const HTTPRequest& request);
    // Throws the route's error, or the 404 APIError when no route matches; a path that a route
    // serves with other methods is answered 405 with "Allow".
    HTTPResponse dispatchAuthenticated(const HTTPRequest& request);
    // Routes are tried in the order they were added; the first match answers.
    void addRoute(Route route);
    const std::vector<Route>& routes() const { return routes_; }

    // Response helpers.
    static HTTPResponse response(int status, std::string body, const std::optional<std::string>& contentType,
                                 const HTTPRequest& request);
    static HTTPResponse jsonResponse(const nlohmann::json& value, const HTTPRequest& request,
                                     int status = 200);
    static HTTPResponse errorResponse(int status, const std::string& code, const std::string& message,
                                      const nlohmann::json& details, const HTTPRequest& request);
    static bool isAllowedOrigin(const std::string& origin);
    static bool isAllowedHost(const std::string& host, std::uint16_t port);

    struct Pagination {
        std::int64_t limit;
        std::int64_t offset;
    };
    static Pagination pagination(const std::map<std::string, std::string>& query);
    static std::int64_t decodeCursor(const std::optional<std::string>& cursor);
    static std::string encodeCursor(std::int64_t offset);
    // {"items": the payloads of items [offset, offset + limit) of `count`, "nextCursor": the
    // offset after them, or null when nothing follows}.
    static nlohmann::json page(std::size_t count, const Pagination& pagination,
                               const std::function<nlohmann::json(std::size_t)>& payload);
    // Throws the 409 APIError when less than `seconds` passed since `last` (or `last` lies
    // ahead of `now`). Measured on the monotonic clock: setting the wall clock back cannot
    // lock the API.
    static void enforceCooldown(const std::optional<MonotonicTime>& last, double seconds,
                                const std::string& code, const std::string& message,
                                MonotonicTime now = std::chrono::steady_clock::now());
    // The one date form of the API, in the zone of the first use.
    static std::string iso8601(TimePoint time);
    // Reads that form only: whole seconds, "Z" or a "+hh:mm" offset.
    static std::optional<TimePoint> parseISO8601(std::string_view text);
    // From the local midnight that began the day of `now` to the next one, in the zone in
    // force now (23 or 25 hours on a day the clocks change).
    static std::pair<TimePoint, TimePoint> localDay(TimePoint now);

    // Payload shapes: every key always present, an absent value as null.
    // The job's payload written straight into `out`, byte for byte what jsonResponse gives for
    // jobPayload(job); false (and `out` as it was) for text that is not UTF-8, which the JSON
    // library writes with replacement characters instead.
    static bool appendJobPayload(std::string& out, const Job& job);
    static nlohmann::json jobPayload(const Job& job);
    static nlohmann::json calendarEventPayload(const CalendarEvent& event);
    static nlohmann::json currentRecordingPayload(const RecordingSession& session);
    static nlohmann::json permissionRow(PermissionService& permissionService,
                                        PermissionService::PermissionKind kind, const std::string& apiKind);
    static std::string permissionLabel(PermissionService::PermissionStatus status);

    void logRequest(const HTTPRequest& request);
    // The request log message, with control characters escaped and each field capped.
    static std::string requestLogMessage(const HTTPRequest& request);

    const std::shared_ptr<AppSettingsStoreProtocol>& appSettingsStore() const { return appSettingsStore_; }
    const std::shared_ptr<SecretStoreProtocol>& keychainStore() const { return keychainStore_; }
    const std::shared_ptr<LoggingService>& loggingService() const { return loggingService_; }

    // Cooldown marks of the recording start and the calendar sync.
    std::optional<MonotonicTime> lastRecordingStartAt() const;
    void setLastRecordingStartAt(MonotonicTime time);
    std::optional<MonotonicTime> lastCalendarSyncAt() const;
    void setLastCalendarSyncAt(MonotonicTime time);

    // The stored key is looked up again on the next request (the settings were saved, so the
    // key or its reference may have changed).
    void forgetStoredKey();

  private:
    HTTPResponse answer(const HTTPRequest& request);
    // The methods the routes answer the request's path with (HEAD beside GET, and OPTIONS);
    // none when no route does.
    std::vector<std::string> allowedMethods(const HTTPRequest& request);

    bool isAuthorized(const HTTPRequest& request);
    std::optional<std::string> storedKey(const std::string& reference);

    // The secret store answers over D-Bus in milliseconds; under load one lookup a second
    // serves every request, and a save of the settings drops it at once.
    struct StoredKey {
        std::string reference;
        std::optional<std::string> key;
        std::chrono::steady_clock::time_point readAt;
    };
    static constexpr std::chrono::seconds storedKeyLifetime{1};
    std::mutex storedKeyMutex_;
    std::optional<StoredKey> storedKey_;
    // Grows with each forget: a lookup that began before it is not kept.
    std::uint64_t storedKeyGeneration_ = 0;

    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    std::shared_ptr<LoggingService> loggingService_;
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    std::optional<MonotonicTime> lastRecordingStartAt_;
    std::optional<MonotonicTime> lastCalendarSyncAt_;
};

}  // namespace corvane::localapi
