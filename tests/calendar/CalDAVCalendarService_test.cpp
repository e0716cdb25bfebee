// Which address is asked first for a calendar, and where today's layout puts a calendar home.
#include "calendar/CalDAVCalendarService.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CalDAVCalendarURL, TheChosenCalendarIsTheOneAskedForWhateverTheAddress) {
    struct Case {
        const char* base;
        const char* calendar;
        const char* expected;
    };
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
    EXPECT_FALSE(CalDAVCalendarService::calendarURL("not a url", "alice", "work"));
    EXPECT_EQ(
        CalDAVCalendarService::calendarHomeURL("https://dav.example.com/dav/calendars/bob/work/", "alice"),
        "https://dav.example.com/dav/calendars/alice/");
}

}  // namespace
}  // namespace corvane
