// Which address is asked first for a calendar, where today's layout puts a calendar home, and
// which failure of a search the user is told of.
#include "calendar/CalDAVCalendarService.hpp"

#include <gtest/gtest.h>

#include "calendar/CalDAVDiscovery.hpp"
#include "calendar/CalendarSyncError.hpp"

namespace corvane {
namespace {

TEST(CalDAVCalendarURL, TheChosenCalendarIsTheOneAskedForWhateverTheAddress) {
    struct Case {
        const char* base;
        const char* calendar;
        const char* expected;
    };
    // An address whose last segment decodes to the chosen ID is left alone: Team%20Calendar
    // matches "Team Calendar" even without a calendars/ segment. An empty ID adds nothing, not
    // even a trailing slash.
    const Case cases[] = {
        {"https://dav.example.com/dav", "work", "https://dav.example.com/dav/calendars/alice/work/"},
        {" https://dav.example.com/dav/ ", "work", "https://dav.example.com/dav/calendars/alice/work/"},
        {"https://dav.example.com", "work", "https://dav.example.com/calendars/alice/work/"},
        {"https://dav.example.com:8443/dav?x=1", "Team Calendar",
         "https://dav.example.com:8443/dav/calendars/alice/Team%20Calendar/?x=1"},
        // A calendar home: the calendar below it, not the home.
        {"https://dav.example.com/dav/calendars/alice/", "work",
         "https://dav.example.com/dav/calendars/alice/work/"},
        // Another calendar's address: the chosen one beside it.
        {"https://dav.example.com/dav/calendars/alice/home/", "work",
         "https://dav.example.com/dav/calendars/alice/work/"},
        // Another principal's home (a team's, which the user may read) is where to look; only a
        // bare "calendars/" takes the user's own.
        {"https://dav.example.com/dav/calendars/team/", "standup",
         "https://dav.example.com/dav/calendars/team/standup/"},
        {"https://dav.example.com/dav/calendars/team", "standup",
         "https://dav.example.com/dav/calendars/team/standup/"},
        {"https://dav.example.com/dav/calendars/team/retro/", "standup",
         "https://dav.example.com/dav/calendars/team/standup/"},
        {"https://dav.example.com/dav/calendars/", "work",
         "https://dav.example.com/dav/calendars/alice/work/"},
        // The calendar itself, whatever the layout, or no calendar chosen.
        {"https://dav.example.com/dav/calendars/alice/work/", "work",
         "https://dav.example.com/dav/calendars/alice/work/"},
        {"https://dav.example.com/alice/Team%20Calendar/", "Team Calendar",
         "https://dav.example.com/alice/Team%20Calendar/"},
        {"https://dav.example.com/alice/work/", "", "https://dav.example.com/alice/work/"},
        {"https://dav.example.com/dav", "", "https://dav.example.com/dav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.calendar);
        EXPECT_EQ(CalDAVCalendarService::calendarURL(c.base, "alice", c.calendar), c.expected);
    }
    // Text that is no URL gives an empty result, which tests as false, so a caller has to check
    // before using it.
    EXPECT_FALSE(CalDAVCalendarService::calendarURL("not a url", "alice", "work"));
    // The home is the user's own even when the address names another principal: bob gives way to
    // alice and the calendar segment is dropped, where calendarURL would keep the principal it
    // finds.
    EXPECT_EQ(
        CalDAVCalendarService::calendarHomeURL("https://dav.example.com/dav/calendars/bob/work/", "alice"),
        "https://dav.example.com/dav/calendars/alice/");
}

// The rows rank a refused login first, then a link elsewhere or a missing ID, then an HTTP answer,
// then no answer, then nothing found. No row holds both the link and the missing ID, so which of
// them wins is not pinned.
TEST(CalDAVDiscoveryFailure, TheMostTellingFailureIsTheOneTold) {
    using Error = CalendarSyncError;
    // Exception pointers are equal only when they refer to the same exception object, so each
    // failure is made once and shared by the input list and the expected result.
    const auto failure = [](auto error) { return std::make_exception_ptr(error); };
    const auto refused = failure(Error::requestFailed(401));
    const auto elsewhere = failure(Error::pointedElsewhere("https://other.example"));
    const auto missing = failure(Error::calendarNotFound("standup", {"work"}));
    const auto forbidden = failure(Error::requestFailed(403));
    const auto serverError = failure(Error::requestFailed(500));
    const auto noAnswer = failure(HTTPTransportError(HTTPTransportError::Reason::timedOut, "timed out"));
    const auto none = failure(Error::noCalendarsFound());
    struct Case {
        const char* name;
        std::vector<std::exception_ptr> failures;
        std::exception_ptr told;
    };
    // Where rank decides, the winner stands last, so returning the first entry would fail; between
    // the equally ranked 403 and 500 the earlier one wins.
    const std::vector<Case> cases = {
        {"a refused login above all", {forbidden, elsewhere, refused}, refused},
        {"a link not followed above an answer", {forbidden, elsewhere}, elsewhere},
        {"an ID the account lacks above an answer", {forbidden, missing}, missing},
        {"the first of two answers", {forbidden, serverError}, forbidden},
        {"an answer above no answer", {noAnswer, serverError}, serverError},
        {"no answer above nothing found", {none, noAnswer}, noAnswer},
        {"nothing found", {none}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CalDAVDiscovery::mostTellingFailure(c.failures), c.told);
    }
    // An empty list still gives a describable error. It is compared by text, since there is no
    // shared object to compare with.
    EXPECT_EQ(errorDescription(CalDAVDiscovery::mostTellingFailure({})),
              "No CalDAV calendars were found for this account.");
}

}  // namespace
}  // namespace corvane
