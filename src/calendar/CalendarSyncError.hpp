#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/Error.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {

// What the CalDAV client raises; what() is its English text. Users, the log and the local API are
// told calDAVErrorDescription()'s one text per cause.
class CalendarSyncError : public CorvaneError {
  public:
    // The English of the texts that name a missing calendar, a link not followed, an address
    // refused and the account's calendars; "%@" stands for the subject (and the calendars), in
    // the log and in the interface alike.
    static constexpr const char* kCalendarNotFoundText = "No calendar with the ID \"%@\" was found.";
    static constexpr const char* kAccountCalendarsText = "The account's calendars: %@.";
    static constexpr const char* kPointedElsewhereText =
        "The CalDAV server pointed to another server (%@), which was not followed: the login goes only "
        "to the server entered. Enter that server's address if it is the right one.";
    static constexpr const char* kAccessDeniedText =
        "The server gave this account no access to %@ (HTTP 403).";
    static constexpr const char* kNoCalendarsFoundText = "No CalDAV calendars were found for this account.";
    // The calendar ID, then the address the user entered.
    static constexpr const char* kCalendarRefusedText =
        "The server gave this account no access to the calendar \"%@\" from the address entered, %@ "
        "(HTTP 403).";
    static constexpr const char* kCalendarsNotListedText = "The account's calendars could not be listed.";
    // The calendar ID, then the address where a calendar of that ID lies outside the account's home.
    static constexpr const char* kCalendarOutsideHomeText =
        "A calendar with the ID \"%@\" was found only at %@, outside this account's calendar home, and "
        "was not read: it may be another user's. Enter that address if it is the right one.";
    // The calendar ID, then the addresses where calendars of that ID were seen.
    static constexpr const char* kSeveralCalendarsOfIDText =
        "Calendars with the ID \"%@\" were found at %@, and none was read: the server names no calendar "
        "home for this account, so which one is its own is not known. Enter the address of the right one.";
    // The addresses where calendars were seen that may be another user's.
    static constexpr const char* kCalendarsSeenOutsideText =
        "No calendar of this account was found. The server names no calendar home for this account, and "
        "the calendars it lists may be another user's, so none was listed: %@. Enter the address of the "
        "right one.";

    enum class Kind {
        requestFailed,
        missingConfiguration,
        invalidResponse,
        noCalendarsFound,
        notACalendar,
        calendarNotFound,
        pointedElsewhere,
        accessDenied,
        calendarOutsideHome,
        severalCalendarsOfID,
        calendarsSeenOutside
    };
    // Which address `accessDenied` names: the one the user entered, or one guessed from it.
    enum class Refused { addressEntered, addressGuessed };

    // `address`: the one asked, when known; the text stays the status alone.
    static CalendarSyncError requestFailed(int status, std::string address = {}) {
        return CalendarSyncError(Kind::requestFailed, status, std::move(address));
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
    // The address asked for the chosen calendar answered 403, and the account's calendars, looked
    // for then, do not hold it. `address`: the one the user entered (itself refused), or the one
    // guessed from it that was refused; `available`: the account's calendars; `homeRead`: whether
    // the account's calendar home was read (it then holds none when `available` is empty), or the
    // search could not get that far.
    static CalendarSyncError accessDenied(const std::string& address, const std::string& calendarID,
                                          std::vector<std::string> available, bool homeRead,
                                          Refused refused = Refused::addressEntered) {
        homeRead = homeRead || !available.empty();
        CalendarSyncError error(Kind::accessDenied, 403, address, std::move(available), calendarID, homeRead,
                                refused);
        return error;
    }
    // The account's home lacks the calendar ID chosen, and a calendar of that ID lies outside it, at
    // `address` (another user's, a public one): it is not read. `available`: the account's calendars;
    // `homeRead`: whether they were listed (the account then has none when `available` is empty).
    static CalendarSyncError calendarOutsideHome(const std::string& calendarID, const std::string& address,
                                                 std::vector<std::string> available, bool homeRead = true) {
        homeRead = homeRead || !available.empty();
        return CalendarSyncError(Kind::calendarOutsideHome, 0, address, std::move(available), calendarID,
                                 homeRead);
    }
    // The server names no home for the login, and lists more than one calendar of the ID chosen, at
    // `addresses`: none is read, as nothing tells which is the account's.
    static CalendarSyncError severalCalendarsOfID(const std::string& calendarID,
                                                  const std::vector<std::string>& addresses) {
        return CalendarSyncError(Kind::severalCalendarsOfID, 0, listed(addresses), {}, calendarID);
    }

    // The server names no home for the login, and lists calendars only under other logins' names,
    // at `addresses`: none is listed as the account's.
    static CalendarSyncError calendarsSeenOutside(const std::vector<std::string>& addresses) {
        return CalendarSyncError(Kind::calendarsSeenOutside, 0, listed(addresses));
    }

    Kind kind() const { return kind_; }
    // The HTTP status of `requestFailed` and `accessDenied`, else 0.
    int status() const { return status_; }
    // The calendar ID of `calendarNotFound`, the server of `pointedElsewhere`, the address asked of
    // `requestFailed` (when known), `accessDenied` and `calendarOutsideHome`, or the addresses of
    // `severalCalendarsOfID` and `calendarsSeenOutside`.
    const std::string& subject() const { return subject_; }
    // The IDs of the account's calendars, for `calendarNotFound`, `accessDenied` and
    // `calendarOutsideHome`.
    const std::vector<std::string>& available() const { return available_; }
    // The calendar ID of `accessDenied`, `calendarOutsideHome` and `severalCalendarsOfID`.
    const std::string& calendarID() const { return calendarID_; }
    // Whether `accessDenied` names the address entered or one guessed from it.
    Refused refused() const { return refused_; }
    // Whether the search of `accessDenied` or `calendarOutsideHome` read the account's calendar home:
    // an empty `available` then means the account has none; otherwise they could not be listed.
    bool accountListed() const { return homeRead_; }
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
            case Kind::accessDenied:
            case Kind::calendarOutsideHome:
            case Kind::severalCalendarsOfID:
            case Kind::calendarsSeenOutside:
                return true;
            case Kind::invalidResponse:
                return false;
        }
        return false;
    }

    // `text` with its first "%@" replaced by `first` and the next by `second`; neither argument is
    // read for placeholders.
    static std::string filledInTwice(std::string text, std::string_view first, std::string_view second) {
        const auto at = text.find("%@");
        if (at == std::string::npos) return text;
        text.replace(at, 2, first);
        if (const auto next = text.find("%@", at + first.size()); next != std::string::npos)
            text.replace(next, 2, second);
        return text;
    }

    // "a, b, c": how the IDs are named in the texts.
    static std::string listed(const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

  private:
    CalendarSyncError(Kind kind, int status, std::string subject = {},
                      std::vector<std::string> available = {}, std::string calendarID = {},
                      bool homeRead = true, Refused refused = Refused::addressEntered)
        : CorvaneError(describe(kind, status, subject, available, calendarID, homeRead, refused)),
          kind_(kind),
          status_(status),
          subject_(std::move(subject)),
          available_(std::move(available)),
          calendarID_(std::move(calendarID)),
          homeRead_(homeRead),
          refused_(refused) {}
    static std::string describe(Kind kind, int status, const std::string& subject,
                                const std::vector<std::string>& available, const std::string& calendarID,
                                bool homeRead, Refused refused) {
        const auto calendars = [&](const char* noneText) {
            return !available.empty() ? filledIn(kAccountCalendarsText, listed(available))
                                      : std::string(noneText);
        };
        switch (kind) {
            case Kind::requestFailed:
                return "CalDAV request failed with HTTP " + std::to_string(status) + ".";
            case Kind::missingConfiguration:
                return "CalDAV URL, username, calendar ID, or password is missing.";
            case Kind::invalidResponse:
                return "CalDAV response could not be parsed.";
            case Kind::noCalendarsFound:
                return kNoCalendarsFoundText;
            case Kind::notACalendar:
                return "The CalDAV address holds no calendar: it names an account or a calendar home. Load "
                       "the "
                       "calendars and choose one, or enter the address of the calendar itself.";
            case Kind::calendarNotFound:
                return filledIn(kCalendarNotFoundText, subject) + " " + calendars(kNoCalendarsFoundText);
            case Kind::pointedElsewhere:
                return filledIn(kPointedElsewhereText, subject);
            case Kind::accessDenied:
                return (refused == Refused::addressEntered
                            ? filledInTwice(kCalendarRefusedText, calendarID, subject)
                            : filledIn(kAccessDeniedText, subject)) +
                       " " + calendars(homeRead ? kNoCalendarsFoundText : kCalendarsNotListedText);
            case Kind::calendarOutsideHome:
                return filledInTwice(kCalendarOutsideHomeText, calendarID, subject) + " " +
                       calendars(homeRead ? kNoCalendarsFoundText : kCalendarsNotListedText);
            case Kind::severalCalendarsOfID:
                return filledInTwice(kSeveralCalendarsOfIDText, calendarID, subject);
            case Kind::calendarsSeenOutside:
                return filledIn(kCalendarsSeenOutsideText, subject);
        }
        return {};
    }

    Kind kind_;
    int status_;
    std::string subject_;
    std::vector<std::string> available_;
    std::string calendarID_;
    bool homeRead_;
    Refused refused_;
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
