#pragma once
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "calendar/CalendarEvent.hpp"
#include "core/common/Clock.hpp"

namespace corvane {

// Stands between every caller of the CalDAV client and the server: per calendar it keeps the
// last result and the last failure for a caller-given time to live, answers covered ranges
// from the cache, repeats a recent failure instead of asking again, and lets callers whose
// range a running load covers wait for that load. It also keeps where each calendar was found,
// so that a client made later (the local API's, after the start-up fetch) does not look again.
// Thread-safe; loads run outside its lock.
class CalendarFetchCoordinator {
  public:
    using Instant = CalendarEvent::Instant;
    using Load = std::function<std::vector<CalendarEvent>()>;

    // One calendar of one account as seen with one set of credentials. The fingerprint keeps
    // a result or a failure obtained with one password from answering a call made with
    // another (a cached 401 must not fail the corrected password); it lives only in memory.
    struct SourceKey {
        std::string urlString;
        std::string username;
        std::string calendarName;
        std::string credentialFingerprint;

        auto operator<=>(const SourceKey&) const = default;
    };

    // Where a load last read a key's calendar; `isCalendar` once the server has said so, which
    // spares an empty calendar the second look an account or calendar home needs.
    struct Place {
        std::string url;
        bool isCalendar = false;
    };

    // A fingerprint of `username` and `password`, salted per process: equal within one
    // process for equal credentials, and meaningless outside it.
    static std::string fingerprint(std::string_view username, std::string_view password);

    explicit CalendarFetchCoordinator(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());

    // The events of `key` that overlap [rangeStart, rangeEnd). `load` runs at most once and only
    // when no fresh cached result covers the range, no failure younger than `ttl` is cached
    // (then SuppressedCalendarFetchError) and no running load covers the range (then its
    // outcome is shared). Throws the load's own error when it fails.
    std::vector<CalendarEvent> fetch(const SourceKey& key, Instant rangeStart, Instant rangeEnd,
                                     std::chrono::duration<double> ttl, const Load& load);

    // For as long as the process runs: a changed address, user, calendar or password is another key.
    std::optional<Place> knownPlace(const SourceKey& key) const;
    // The place known, or the one a search for the key's calendar under way finds: that search
    // is waited for, and its failure thrown.
    std::optional<Place> placeAfterSearch(const SourceKey& key) const;
    // The place `search` finds, which is then known; where a search for the key is already under
    // way (a load of another range), its outcome is waited for instead of searching twice. Throws
    // the search's failure.
    Place locate(const SourceKey& key, const std::function<Place()>& search);
    void rememberPlace(const SourceKey& key, Place place);

  private:
    struct CachedSuccess {
        Instant fetchedAt;
        Instant rangeStart;
        Instant rangeEnd;
        std::vector<CalendarEvent> events;
    };
    struct CachedFailure {
        Instant failedAt;
        // The load's own error, kept whole so a repeat can be described as the first was.
        std::exception_ptr error;
    };
    struct InFlightRequest {
        std::uint64_t id;
        Instant rangeStart;
        Instant rangeEnd;
        std::shared_future<std::shared_ptr<const CachedSuccess>> outcome;
    };

    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::map<SourceKey, CachedSuccess> successes_;
    std::map<SourceKey, CachedFailure> failures_;
    std::map<SourceKey, std::vector<InFlightRequest>> inFlight_;
    std::map<SourceKey, Place> places_;
    std::map<SourceKey, std::shared_future<Place>> searches_;
    std::uint64_t nextRequestID_ = 0;
};

}  // namespace corvane
