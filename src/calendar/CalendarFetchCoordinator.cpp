/*
 * Shares calendar fetches and place searches between callers, so that work already running or
 * recently done for a source is not repeated. A fetch looks for a fresh success, then a fresh
 * failure, then a running request that covers its range, and calls the loader after all three
 * miss. One mutex guards the maps, while loading, searching and waiting happen without it. Results
 * reach waiting callers through shared futures, and the maps are updated before a future is
 * fulfilled.
 */
#include "calendar/CalendarFetchCoordinator.hpp"

#include <algorithm>

#include "calendar/CalendarSyncError.hpp"
#include "core/common/SecureRandom.hpp"

namespace corvane {
namespace {

std::vector<CalendarEvent> overlapping(const std::vector<CalendarEvent>& events,
                                       CalendarFetchCoordinator::Instant from,
                                       CalendarFetchCoordinator::Instant to) {
    std::vector<CalendarEvent> result;
    // Both comparisons are strict: with a range from 10:00 to 12:00, an event from 9:00 to 10:00
    // is left out, and so is one that starts at 12:00.
    std::copy_if(events.begin(), events.end(), std::back_inserter(result),
                 [&](const CalendarEvent& event) { return event.endAt > from && event.startAt < to; });
    return result;
}

// Strict: an age equal to the time to live is stale; a negative age (the clock went back) is fresh.
bool isFresh(CalendarFetchCoordinator::Instant recordedAt, CalendarFetchCoordinator::Instant now,
             std::chrono::duration<double> ttl) {
    return std::chrono::duration<double>(now - recordedAt) < ttl;
}

}  // namespace

std::string CalendarFetchCoordinator::fingerprint(std::string_view username, std::string_view password) {
    // Drawn once per process, so a fingerprint can be compared within one run but not across runs.
    static const std::string salt = lowercaseHex(secureRandomBytes(32));
    std::string material = salt;
    // The separator keeps "ab" with "c" apart from "a" with "bc", which would otherwise join to
    // the same material.
    material.append(username).push_back('\0');
    material.append(password);
    const auto first = std::hash<std::string>{}(material);
    // One more byte changes the input, so the second hash adds to the first instead of repeating
    // it.
    material.push_back('\1');
    const auto second = std::hash<std::string>{}(material);
    std::fill(material.begin(), material.end(), '\0');
    return std::to_string(first) + "-" + std::to_string(second);
}

CalendarFetchCoordinator::CalendarFetchCoordinator(std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)) {}

std::vector<CalendarEvent> CalendarFetchCoordinator::fetch(const SourceKey& key, Instant rangeStart,
                                                           Instant rangeEnd,
                                                           std::chrono::duration<double> ttl,
                                                           const Load& load) {
    // One reading of the clock serves both freshness checks. With a time to live of zero, results
    // recorded at or before this moment are stale, but a running request can still be joined.
    const auto now = clock_->now();
    std::promise<std::shared_ptr<const CachedSuccess>> promise;
    std::uint64_t requestID = 0;
    {
        std::unique_lock lock(mutex_);
        if (const auto cached = successes_.find(key); cached != successes_.end()) {
            const auto& success = cached->second;
            // A cached result must cover the whole range asked for. One for Monday to Friday
            // serves Tuesday to Wednesday, trimmed, but not Friday to Saturday.
            if (isFresh(success.fetchedAt, now, ttl) && success.rangeStart <= rangeStart &&
                success.rangeEnd >= rangeEnd)
                return overlapping(success.events, rangeStart, rangeEnd);
        }
        if (const auto failure = failures_.find(key); failure != failures_.end()) {
            // The range plays no part here: a fresh failure holds back every range of the same
            // source.
            if (isFresh(failure->second.failedAt, now, ttl))
                throw SuppressedCalendarFetchError(failure->second.error);
        }
        if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
            for (const auto& request : running->second) {
                if (request.rangeStart <= rangeStart && request.rangeEnd >= rangeEnd) {
                    const auto outcome = request.outcome;
                    // The running request needs this mutex to record its outcome, so waiting with
                    // it held would deadlock. If that request fails, get() throws the loader's own
                    // exception, not the suppressed kind.
                    lock.unlock();
                    return overlapping(outcome.get()->events, rangeStart, rangeEnd);
                }
            }
        }
        // Several requests with different ranges may run for one source; the id lets each find its
        // own entry again.
        requestID = ++nextRequestID_;
        inFlight_[key].push_back(
            InFlightRequest{requestID, rangeStart, rangeEnd, promise.get_future().share()});
    }

    // Call with the mutex held. It removes this request's entry, and the source's list once that
    // is empty.
    const auto finish = [&] {
        auto& list = inFlight_[key];
        std::erase_if(list, [&](const InFlightRequest& request) { return request.id == requestID; });
        if (list.empty()) inFlight_.erase(key);
    };
    try {
        auto events = load();
        // The clock is read again after loading, so the age counts from the end of the load,
        // however long it took.
        auto success = std::make_shared<const CachedSuccess>(
            CachedSuccess{clock_->now(), rangeStart, rangeEnd, std::move(events)});
        {
            std::lock_guard lock(mutex_);
            successes_[key] = *success;
            failures_.erase(key);
            finish();
        }
        promise.set_value(success);
        return overlapping(success->events, rangeStart, rangeEnd);
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            // An earlier success stays cached, and since fetch() looks there first, it goes on
            // serving the ranges it covers while fresh.
            failures_[key] = CachedFailure{clock_->now(), std::current_exception()};
            finish();
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

// Does not wait: during a search it usually finds nothing, as locate() removes the old place
// first.
std::optional<CalendarFetchCoordinator::Place> CalendarFetchCoordinator::knownPlace(
    const SourceKey& key) const {
    const std::lock_guard lock(mutex_);
    const auto at = places_.find(key);
    return at == places_.end() ? std::nullopt : std::optional(at->second);
}

// Waits for a running search and throws that search's exception if it fails; with none running it
// returns the remembered place, if there is one.
std::optional<CalendarFetchCoordinator::Place> CalendarFetchCoordinator::placeAfterSearch(
    const SourceKey& key) const {
    std::shared_future<Place> running;
    {
        const std::lock_guard lock(mutex_);
        const auto search = searches_.find(key);
        if (search == searches_.end()) {
            const auto at = places_.find(key);
            return at == places_.end() ? std::nullopt : std::optional(at->second);
        }
        // The future is copied so that the wait below happens after the lock is released.
        running = search->second;
    }
    return running.get();
}

// Starts a new search even when a place is remembered; callers that arrive during a search share
// its outcome instead.
CalendarFetchCoordinator::Place CalendarFetchCoordinator::locate(const SourceKey& key,
                                                                 const std::function<Place()>& search) {
    std::promise<Place> promise;
    {
        std::unique_lock lock(mutex_);
        if (const auto running = searches_.find(key); running != searches_.end()) {
            const auto outcome = running->second;
            lock.unlock();
            return outcome.get();
        }
        // Dropped before searching, so a failed search does not leave the old place behind.
        places_.erase(key);
        searches_.emplace(key, promise.get_future().share());
    }
    try {
        auto place = search();
        {
            const std::lock_guard lock(mutex_);
            // Both changes are made under one lock, so placeAfterSearch() cannot see the search
            // gone and its place still missing.
            places_[key] = place;
            searches_.erase(key);
        }
        promise.set_value(place);
        return place;
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            searches_.erase(key);
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

// Replaces what was remembered; a search still running overwrites it again when it succeeds.
void CalendarFetchCoordinator::rememberPlace(const SourceKey& key, Place place) {
    const std::lock_guard lock(mutex_);
    places_[key] = std::move(place);
}

}  // namespace corvane
