/*
 * Answers calendar requests by loading the current settings, reading the password through the
 * keychain store and asking the CalDAV service for the events of a time window. The settings are
 * loaded anew for each request, so a change counts from the next one. Failures of the service are
 * turned into one error type before they leave this class. The time of the last sync lives in the
 * shared LocalAPIHandlers, not here.
 */
#include "localapi/LocalAPICalendarRoutes.hpp"

#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "core/common/Error.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "localapi/LocalAPIHandlers.hpp"

namespace corvane::localapi {

namespace {

// Shortest time between two successful syncs; a failed one does not count.
constexpr double kSyncCooldownSeconds = 10.0;
// A sync covers one hour back and 24 hours ahead: at 12:00 it asks for 11:00 today to 12:00
// tomorrow.
constexpr auto kAutopilotLookBehind = std::chrono::seconds(3600);
constexpr auto kAutopilotLookAhead = std::chrono::seconds(86'400);

nlohmann::json eventPayloads(const std::vector<CalendarEvent>& events) {
    // Made as an array from the start: a default JSON value is null, and no events must still be
    // written as [].
    auto items = nlohmann::json::array();
    for (const auto& event : events) items.push_back(LocalAPIHandlers::calendarEventPayload(event));
    return items;
}

}  // namespace

// The handlers are held by reference, so they must outlive this object; the service and the clock
// are shared.
LocalAPICalendarRoutes::LocalAPICalendarRoutes(LocalAPIHandlers& handlers,
                                               std::shared_ptr<CalDAVCalendarService> calendarService,
                                               std::shared_ptr<const Clock> clock)
    : handlers_(handlers), calendarService_(std::move(calendarService)), clock_(std::move(clock)) {}

// None when the settings hold no keychain reference; otherwise whatever the store returns for it.
std::optional<std::string> LocalAPICalendarRoutes::storedPassword(const AppSettings& settings) const {
    const auto reference = calDAVSettings(settings.automation).passwordKeychainRef;
    if (!reference) return std::nullopt;
    return handlers_.keychainStore()->load(*reference);
}

// The checks on the settings come first, so the keychain is read only when all of them pass.
// Trimming serves the test alone: a URL of spaces counts as missing, but the settings are not
// changed.
bool LocalAPICalendarRoutes::isCalendarConnected(const AppSettings& settings) const {
    const auto caldav = calDAVSettings(settings.automation);
    if (!caldav.enabled) return false;
    if (Unicode::trimWhitespace(caldav.config.url).empty()) return false;
    if (Unicode::trimWhitespace(caldav.config.username).empty()) return false;
    if (!caldav.passwordKeychainRef) return false;
    const auto password = handlers_.keychainStore()->load(*caldav.passwordKeychainRef);
    return password && !password->empty();
}

nlohmann::json LocalAPICalendarRoutes::calendarConnectionRow() const {
    const auto settings = handlers_.appSettingsStore()->load(*handlers_.loggingService());
    return {{"kind", "calendar"},
            {"status", isCalendarConnected(settings) ? "granted" : "missing"},
            {"lastCheckedAt", nullptr}};
}

std::vector<CalendarEvent> LocalAPICalendarRoutes::fetchEvents(const AppSettings& settings,
                                                               const std::optional<std::string>& password,
                                                               CalendarEvent::Instant from,
                                                               CalendarEvent::Instant to) const {
    // Catches everything, since the description is made from the exception pointer and so needs no
    // common base class. Callers see only CorvaneError.
    try {
        return calendarService_->fetchEvents(settings, password, from, to);
    } catch (...) {
        // Answered as the dashboard tells it, in English.
        throw CorvaneError(calDAVErrorDescription(std::current_exception()));
    }
}

// Without a connected calendar this is still a success, with no items and "connected" false, and
// the service is not asked.
HTTPResponse LocalAPICalendarRoutes::handleCalendarToday(const HTTPRequest& request) {
    const auto settings = handlers_.appSettingsStore()->load(*handlers_.loggingService());
    const auto password = storedPassword(settings);
    if (!isCalendarConnected(settings))
        return LocalAPIHandlers::jsonResponse({{"items", nlohmann::json::array()}, {"connected", false}},
                                              request);
    // The bounds are the local midnights around the clock's current time, not the last or next 24
    // hours.
    const auto [from, to] = LocalAPIHandlers::localDay(clock_->now());
    const auto events = fetchEvents(settings, password, from, to);
    return LocalAPIHandlers::jsonResponse({{"items", eventPayloads(events)}, {"connected", true}}, request);
}

HTTPResponse LocalAPICalendarRoutes::handleCalendarSync(const HTTPRequest& request) {
    // Comes first, so a call that is too early ends with a 409 before settings, keychain or
    // calendar are touched.
    LocalAPIHandlers::enforceCooldown(handlers_.lastCalendarSyncAt(), kSyncCooldownSeconds, "invalid_state",
                                      "Calendar sync is rate-limited.");
    const auto settings = handlers_.appSettingsStore()->load(*handlers_.loggingService());
    const auto password = storedPassword(settings);
    const auto now = clock_->now();
    const auto events =
        fetchEvents(settings, password, now - kAutopilotLookBehind, now + kAutopilotLookAhead);
    const auto syncedAt = clock_->now();
    // Reached only when the fetch did not throw, so a failed sync can be tried again at once. The
    // cooldown uses the steady clock, which a change of the system time does not move; syncedAt is
    // a calendar time and comes from clock_.
    handlers_.setLastCalendarSyncAt(std::chrono::steady_clock::now());
    return LocalAPIHandlers::jsonResponse({{"ok", true},
                                           {"connected", true},
                                           {"syncedAt", LocalAPIHandlers::iso8601(syncedAt)},
                                           {"items", eventPayloads(events)}},
                                          request);
}

}  // namespace corvane::localapi
