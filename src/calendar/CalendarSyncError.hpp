#pragma once
#include <exception>
#include <string>
#include <utility>

#include "core/common/Error.hpp"

namespace corvane {

// What the CalDAV client raises; what() is the text users and logs see.
class CalendarSyncError : public CorvaneError {
  public:
    enum class Kind { requestFailed, missingConfiguration, invalidResponse, noCalendarsFound, notACalendar };

    static CalendarSyncError requestFailed(int status) {
        return CalendarSyncError(Kind::requestFailed, status);
    }
    static CalendarSyncError missingConfiguration() {
        return CalendarSyncError(Kind::missingConfiguration, 0);
    }
    static CalendarSyncError invalidResponse() { return CalendarSyncError(Kind::invalidResponse, 0); }
    static CalendarSyncError noCalendarsFound() { return CalendarSyncError(Kind::noCalendarsFound, 0); }
    // The address answers, but names an account or a calendar home rather than one calendar.
    static CalendarSyncError notACalendar() { return CalendarSyncError(Kind::notACalendar, 0); }

    Kind kind() const { return kind_; }
    // The HTTP status of `requestFailed`, else 0.
    int status() const { return status_; }
    // Errors that retrying cannot cure until the user changes something: automatic checks pause.
    bool shouldThrottleAutomaticRetries() const {
        switch (kind_) {
            case Kind::requestFailed:
                return status_ == 401 || status_ == 403;
            case Kind::missingConfiguration:
            case Kind::noCalendarsFound:
            case Kind::notACalendar:
                return true;
            case Kind::invalidResponse:
                return false;
        }
        return false;
    }

  private:
    CalendarSyncError(Kind kind, int status)
        : CorvaneError(describe(kind, status)), kind_(kind), status_(status) {}
    static std::string describe(Kind kind, int status) {
        switch (kind) {
            case Kind::requestFailed:
                return "CalDAV request failed with HTTP " + std::to_string(status) + ".";
            case Kind::missingConfiguration:
                return "CalDAV URL, username, calendar ID, or password is missing.";
            case Kind::invalidResponse:
                return "CalDAV response could not be parsed.";
            case Kind::noCalendarsFound:
                return "No CalDAV calendars were found for this account.";
            case Kind::notACalendar:
                return "The CalDAV address holds no calendar: it names an account or a calendar home. Load "
                       "the "
                       "calendars and choose one, or enter the address of the calendar itself.";
        }
        return {};
    }

    Kind kind_;
    int status_;
};

// A recent failure of the same calendar, repeated by the fetch cache instead of asking the
// server again; what() is that failure's text. Never a reason to pause automatic checks.
class SuppressedCalendarFetchError : public CorvaneError {
  public:
    explicit SuppressedCalendarFetchError(std::exception_ptr failure)
        : CorvaneError(errorDescription(failure, "unknown error")), failure_(std::move(failure)) {}
    std::string message() const { return what(); }
    // The failure repeated, so that it can be told the way it was told the first time.
    const std::exception_ptr& failure() const { return failure_; }

  private:
    std::exception_ptr failure_;
};

}  // namespace corvane
