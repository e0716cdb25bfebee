#pragma once
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/common/Error.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {

// What the CalDAV client raises; what() is the text users and logs see.
class CalendarSyncError : public CorvaneError {
  public:
    // The English of the texts that name a missing calendar and a link not followed; "%@" stands
    // for the subject (and the account's calendars), in the log and in the interface alike.
    static constexpr const char* kCalendarNotFoundText = "No calendar with the ID \"%@\" was found.";
    static constexpr const char* kAccountCalendarsText = "The account's calendars: %@.";
    static constexpr const char* kPointedElsewhereText =
        "The CalDAV server pointed to another server (%@), which was not followed: the login goes only "
        "to the server entered. Enter that server's address if it is the right one.";

    enum class Kind {
        requestFailed,
        missingConfiguration,
        invalidResponse,
        noCalendarsFound,
        notACalendar,
        calendarNotFound,
        pointedElsewhere
    };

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
    // The account has calendars, none with the ID chosen; `available` names theirs.
    static CalendarSyncError calendarNotFound(const std::string& calendarID,
                                              std::vector<std::string> available) {
        CalendarSyncError error(Kind::calendarNotFound, 0, calendarID, available);
        return error;
    }
    // The server sent the client to another server (`where`: its scheme, host and port), which
    // is never followed with the login meant for this one.
    static CalendarSyncError pointedElsewhere(const std::string& where) {
        return CalendarSyncError(Kind::pointedElsewhere, 0, where);
    }

    Kind kind() const { return kind_; }
    // The HTTP status of `requestFailed`, else 0.
    int status() const { return status_; }
    // The calendar ID of `calendarNotFound`, or the server of `pointedElsewhere`.
    const std::string& subject() const { return subject_; }
    // The IDs of the account's calendars, for `calendarNotFound`.
    const std::vector<std::string>& available() const { return available_; }
    // Errors that retrying cannot cure until the user changes something: automatic checks pause.
    bool shouldThrottleAutomaticRetries() const {
        switch (kind_) {
            case Kind::requestFailed:
                return status_ == 401 || status_ == 403;
            case Kind::missingConfiguration:
            case Kind::noCalendarsFound:
            case Kind::notACalendar:
            case Kind::calendarNotFound:
            case Kind::pointedElsewhere:
                return true;
            case Kind::invalidResponse:
                return false;
        }
        return false;
    }

    // "a, b, c": how the IDs are named in the texts.
    static std::string listed(const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

  private:
    CalendarSyncError(Kind kind, int status, std::string subject = {},
                      std::vector<std::string> available = {})
        : CorvaneError(describe(kind, status, subject, available)),
          kind_(kind),
          status_(status),
          subject_(std::move(subject)),
          available_(std::move(available)) {}
    static std::string describe(Kind kind, int status, const std::string& subject,
                                const std::vector<std::string>& available) {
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
            case Kind::calendarNotFound:
                return filledIn(kCalendarNotFoundText, subject) + " " +
                       filledIn(kAccountCalendarsText, listed(available));
            case Kind::pointedElsewhere:
                return filledIn(kPointedElsewhereText, subject);
        }
        return {};
    }

    Kind kind_;
    int status_;
    std::string subject_;
    std::vector<std::string> available_;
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
