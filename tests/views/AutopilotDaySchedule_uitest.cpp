/*
 * Tests the day schedule: which events belong to the local day, how each relates to the current
 * time, how tall the list grows, and how dates and participant counts read in each language. Dates
 * are fixed in December 2026 under a fixed time zone, and the tests move the view's clock with
 * setNow instead of waiting. One test runs this binary again as a child process, because the
 * system locale it needs is read from the environment at start. The zone must be set before any
 * local time is computed, which the static initializer at the top does.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "support/ChildProcess.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/panes/AutopilotDayScheduleView.hpp"

namespace corvane {
namespace {

// Central European time without a zone database: local midnight is 23:00 UTC.
const bool kZone = (::setenv("TZ", "CET-1", 1), ::tzset(), true);
// Statics in one file initialize in order, so TZ is already set by kZone when this registration
// runs.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

using View = AutopilotDayScheduleView;
using namespace std::chrono;

// Local 2026-12-15 at hh:mm (an hour ahead of UTC).
system_clock::time_point at(int day, int hour, int minute) {
    // sys_days is midnight UTC, so one hour is taken off the local time: 14:00 becomes 13:00 UTC.
    // For hour 0 the offset is -1, so 00:15 on the 15th correctly becomes 23:15 UTC on the 14th.
    return sys_days{year{2026} / 12 / day} + hours{hour - 1} + minutes{minute};
}

QDateTime local(int day, int hour, int minute) {
    // The same instant as at(), shown in the process's local zone, so both helpers agree only
    // while kZone's setting holds.
    return QDateTime::fromSecsSinceEpoch(
        duration_cast<seconds>(at(day, hour, minute).time_since_epoch()).count());
}

AutopilotScheduleEvent event(std::string id, system_clock::time_point start, system_clock::time_point end,
                             int participants = 2) {
    return {id, "Event " + id, start, end, participants, false};
}

std::vector<std::string> ids(const std::vector<AutopilotScheduleEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) result.push_back(event.id);
    return result;
}

TEST(AutopilotDaySchedule, TodayKeepsEventsTouchingTheLocalDayInStartOrder) {
    // An event is listed when its start or its end falls on the local day. "spanning" runs from
    // noon on the 14th to noon on the 16th, has neither end on the 15th, and is left out of the
    // expected list.
    const std::vector<AutopilotScheduleEvent> events{
        event("afternoon", at(15, 14, 0), at(15, 15, 0)),
        event("overnight-in", at(14, 23, 30), at(15, 0, 15)),  // yesterday into today
        event("tomorrow", at(16, 9, 0), at(16, 10, 0)),
        event("spanning", at(14, 12, 0), at(16, 12, 0)),        // yesterday to tomorrow
        event("overnight-out", at(15, 23, 30), at(16, 0, 30)),  // today into tomorrow
        event("morning-b", at(15, 9, 0), at(15, 9, 30)),
        event("morning-a", at(15, 9, 0), at(15, 10, 0)),  // same start: keeps its order
        event("yesterday", at(14, 9, 0), at(14, 10, 0)),
    };
    EXPECT_EQ(
        ids(View::todayEvents(events, local(15, 12, 0))),
        (std::vector<std::string>{"overnight-in", "morning-b", "morning-a", "afternoon", "overnight-out"}));

    View view(events);
    // Pins the view to the events' day; without it the rows would depend on the date of the test
    // run.
    view.setNow(local(15, 12, 0));
    view.show();
    // A fatal check, because the lines below index into the rows.
    ASSERT_EQ(view.rows().size(), 5);
    // The overnight event shows yesterday's start over today's end, without a date.
    EXPECT_EQ(view.rows()[0]->findChild<QLabel*>("start")->text(), "23:30");
    EXPECT_EQ(view.rows()[0]->findChild<QLabel*>("end")->text(), "00:15");
    EXPECT_EQ(view.clockLabel()->text(), "12:00");
}

TEST(AutopilotDaySchedule, StatesIncludeBothEndsAsNow) {
    // Both ends are inclusive: 10:00 and 11:00 are current, 9:59 is upcoming and 11:01 is past.
    const auto meeting = event("m", at(15, 10, 0), at(15, 11, 0));
    const std::pair<QDateTime, View::TimeState> cases[] = {
        {local(15, 9, 59), View::TimeState::upcoming}, {local(15, 10, 0), View::TimeState::current},
        {local(15, 10, 30), View::TimeState::current}, {local(15, 11, 0), View::TimeState::current},
        {local(15, 11, 1), View::TimeState::past},
    };
    for (const auto& [now, state] : cases)
        EXPECT_EQ(View::timeState(meeting, now), state) << now.toString().toStdString();

    View view({meeting});
    const std::pair<QDateTime, const char*> badges[] = {
        {local(15, 9, 0), "Upcoming"}, {local(15, 11, 0), "Now"}, {local(15, 11, 30), "Done"}};
    for (const auto& [now, badge] : badges) {
        view.setNow(now);
        ASSERT_EQ(view.rows().size(), 1);
        // The row is looked up again after each setNow, so the check holds whether the view reuses
        // rows or rebuilds them.
        EXPECT_EQ(view.rows()[0]->findChild<QLabel*>("badge")->text(), badge);
    }
}

TEST(AutopilotDaySchedule, ListHeightGrowsByRowUpToFiveThenScrolls) {
    // From one to five rows the height is 60 * count - 4, for example 5 * 60 - 4 = 296. Six rows
    // would need 356 but stop at the cap of 340, as do forty; no rows give 2.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 56}, {2, 116}, {5, 296}, {6, 340}, {40, 340}};
    for (const auto& [count, height] : cases) EXPECT_EQ(View::scheduleListHeight(count), height) << count;

    std::vector<AutopilotScheduleEvent> events;
    // Seven events, from 8:00 to 14:00, are enough to pass the cap.
    for (int hour = 8; hour < 15; ++hour)
        events.push_back(event(std::to_string(hour), at(15, hour, 0), at(15, hour, 30)));
    View view(events);
    view.setNow(local(15, 7, 0));
    view.resize(600, 600);
    view.show();
    // The list keeps its capped height although the view is 600 high and has room for more.
    EXPECT_EQ(view.list()->height(), 340);
    EXPECT_FALSE(view.emptyView()->isVisible());
}

TEST(AutopilotDaySchedule, NoEventsTodayShowsTheCaptionAndTheEmptyMessage) {
    View view({event("tomorrow", at(16, 9, 0), at(16, 10, 0))});
    view.setNow(local(15, 12, 0));
    view.show();
    EXPECT_TRUE(view.allDayLabel()->isVisible());
    EXPECT_EQ(view.allDayLabel()->text(), "ALL DAY");
    EXPECT_FALSE(view.list()->isVisible());
    EXPECT_TRUE(view.emptyView()->isVisible());
    EXPECT_GE(view.emptyView()->height(), View::emptyMinimumHeight);
    // The timer's tick moves the day: the next day shows tomorrow's event.
    view.setNow(local(16, 0, 1));
    // One minute past midnight is enough: setNow filters the events again for the new day.
    EXPECT_EQ(view.rows().size(), 1);
    EXPECT_TRUE(view.timer().isActive());
}

// The clock turns with the wall clock's minute, not a minute after the view was built: at 08:14:44
// it must not still say 08:13.
TEST(AutopilotDaySchedule, TheClockTicksWhenTheNextMinuteBegins) {
    struct Case {
        QTime time;
        int milliseconds;
    };
    // 44 seconds into a minute leave 16 seconds, and 20.5 leave 39.5. Exactly on the minute the
    // answer is a full 60 seconds, not 0, and the last millisecond of the day still gives 1.
    for (const Case& c : {Case{QTime(8, 14, 44), 16'000}, Case{QTime(8, 5, 20, 500), 39'500},
                          Case{QTime(8, 0), 60'000}, Case{QTime(23, 59, 59, 999), 1}}) {
        EXPECT_EQ(View::millisecondsToNextMinute(QDateTime(QDate(2026, 12, 16), c.time)), c.milliseconds)
            << c.time.toString().toStdString();
    }
    // Taken before the view is built, so the time left from here is an upper limit for the view's
    // timer. Within the last second of a minute the check is skipped: the minute could turn during
    // construction, and the interval would then be close to 60 seconds.
    const QDateTime before = QDateTime::currentDateTime();
    View view;
    EXPECT_TRUE(view.timer().isActive());
    // A repeating timer would keep the first, partial interval; a single shot lets each wait have
    // its own length.
    EXPECT_TRUE(view.timer().isSingleShot());
    const int untilNextMinute = View::millisecondsToNextMinute(before);
    // Unless a minute began while the view was built.
    if (untilNextMinute > 1'000) EXPECT_LE(view.timer().interval(), untilNextMinute);
    EXPECT_GT(view.timer().interval(), 0);
}

// The heading's day and weekday speak the interface language, also where the system's locale
// speaks another (a Russian interface on an English system showed "16 December 2026 / Wednesday").
TEST(AutopilotDaySchedule, TheHeadingsDateAndWeekdaySpeakTheInterfaceLanguage) {
    // Crosses system locales with interface languages, so a heading that took its names from the
    // locale would fail wherever the two differ.
    const struct {
        QLocale system;
        const char* language;
        const char* month;
        const char* weekday;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "ru", "декабря", "среда"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "en", "December", "Wednesday"},
        {QLocale(QLocale::Russian, QLocale::Russia), "en", "December", "Wednesday"},
        {QLocale(QLocale::Russian, QLocale::Russia), "ru", "декабря", "среда"},
        {QLocale::c(), "ru", "декабря", "среда"},
    };
    // A default-constructed QLocale is a copy of the current default. setDefault acts on the whole
    // process, so this copy is put back after the loop.
    const QLocale before;
    for (const auto& c : cases) {
        QLocale::setDefault(c.system);
        // Set before the view is built, so the view never sees the previous case's language.
        test::ScopedEnvironment environment{{{"LANGUAGE", c.language}}};
        View view;
        view.setNow(local(16, 12, 0));
        const std::string where = c.system.name().toStdString() + " " + c.language;
        EXPECT_TRUE(view.dayLabel()->text().contains(QString::fromUtf8(c.month)))
            << where << ": " << view.dayLabel()->text().toStdString();
        EXPECT_TRUE(view.dayLabel()->text().contains(QStringLiteral("16"))) << where;
        EXPECT_EQ(view.weekdayLabel()->text(), QString::fromUtf8(c.weekday)) << where;
    }
    QLocale::setDefault(before);
}

// The system's locale as Qt reads it at start from LANG=C.UTF-8 and LANGUAGE=ru (as the pictures
// and a Russian interface on a plain system have it) is named ru_RU but formats dates in English:
// the heading must not take its names from it. A process of its own, started with that
// environment, checks the heading.
TEST(AutopilotDaySchedule, TheHeadingIsRussianWhereTheSystemLocaleOnlySaysSo) {
    // The variable marks the child process. The same test plays both roles, and the return at the
    // end of this branch keeps the child from starting a child of its own.
    if (std::getenv("CORVANE_HEADING_CHECK")) {
        View view;
        view.setNow(local(16, 12, 0));
        const std::string shown =
            view.dayLabel()->text().toStdString() + " / " + view.weekdayLabel()->text().toStdString();
        // The parent searches the child's output for this line as proof that the branch ran.
        std::printf("heading: %s\n", shown.c_str());
        EXPECT_TRUE(view.dayLabel()->text().contains(QString::fromUtf8("декабря"))) << shown;
        EXPECT_EQ(view.weekdayLabel()->text(), QString::fromUtf8("среда")) << shown;
        return;
    }
    // /proc/self/exe is the running test binary on Linux, and the filter must match this test's
    // name exactly. LC_ALL, LC_TIME and LC_MESSAGES take precedence over LANG, so the child must
    // not inherit them from the shell that started the tests.
    const auto result = test::runCommand(
        {"/proc/self/exe",
         "--gtest_filter=AutopilotDaySchedule.TheHeadingIsRussianWhereTheSystemLocaleOnlySaysSo"},
        {{"CORVANE_HEADING_CHECK", "1"},
         {"LANG", "C.UTF-8"},
         {"LC_ALL", ""},
         {"LC_TIME", ""},
         {"LC_MESSAGES", ""},
         {"LANGUAGE", "ru"},
         {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // The exit status alone is not enough: googletest also returns 0 when the filter matches
    // nothing, for instance after this test is renamed.
    EXPECT_NE(result.output.find("heading: "), std::string::npos) << result.output;
}

TEST(AutopilotDaySchedule, ParticipantTextsFollowTheFirstPreferredLanguage) {
    // The last digit picks the Russian form (1 and 21 singular, 2 to 4 and 22 the second form),
    // except that endings 11 to 14 take the third: 11, 111, 12, 112 and 14 read like 0 and 5.
    const std::pair<int, const char*> russian[] = {
        {1, "1 участник"},       {21, "21 участник"},   {2, "2 участника"},    {3, "3 участника"},
        {4, "4 участника"},      {22, "22 участника"},  {0, "0 участников"},   {5, "5 участников"},
        {11, "11 участников"},   {12, "12 участников"}, {14, "14 участников"}, {111, "111 участников"},
        {112, "112 участников"},
    };
    for (const auto& [count, text] : russian) {
        EXPECT_EQ(View::participantCountText(count, "ru"), QString::fromUtf8(text)) << count;
        // A region after the language makes no difference.
        EXPECT_EQ(View::participantCountText(count, "ru-RU"), QString::fromUtf8(text)) << count;
    }
    const std::pair<int, const char*> english[] = {
        {1, "1 participant"}, {0, "0 participants"}, {2, "2 participants"}, {21, "21 participants"}};
    for (const auto& [count, text] : english) {
        EXPECT_EQ(View::participantCountText(count, "en-US"), text);
        EXPECT_EQ(View::participantCountText(count, ""), text);
        EXPECT_EQ(View::participantCountText(count, "RU"), text);  // case-sensitive
    }
}

}  // namespace
}  // namespace corvane
