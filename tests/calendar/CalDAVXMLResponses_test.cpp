// The REPORT and PROPFIND replies, and the calendar errors' texts and pause rule.
#include <date/tz.h>
#include <gtest/gtest.h>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalendarSyncError.hpp"

namespace corvane {
namespace {
namespace parser = CalDAVCalendarParser;
using namespace std::chrono;

// The test window is 1 March 2024 00:00 UTC up to 3 March 00:00, so an event of the replies below
// must start on one of those two days to be returned.
const auto kFrom = system_clock::time_point(date::sys_days(date::year{2024} / 3 / 1).time_since_epoch());
const auto kTo = kFrom + days(2);

// Builds one calendar object around a single event. The summary carries &amp; on purpose: as
// element text the XML reader turns it into &, while inside CDATA it stays five characters, so the
// title in a result tells which way the data was read. The uid is inserted unescaped, so it must
// not hold XML markup.
std::string vevent(const std::string& uid, const std::string& start) {
    return "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:" + start +
           "\r\nSUMMARY:S &amp; T\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Flattens each event to "uid|title|calendar" so that one vector comparison checks content and
// order together.
std::vector<std::string> uids(std::string_view body) {
    std::vector<std::string> result;
    // The name is passed with spaces around it while the expectations say "Work", so every use of
    // this helper also checks that the calendar name is trimmed.
    for (const auto& event : parser::parseEvents(body, " Work ", kFrom, kTo, date::locate_zone("UTC")))
        result.push_back(event.originalUID + "|" + event.title + "|" + event.calendarName);
    return result;
}

// The reply lists 12:00, 09:00 and 09:00 in that order. The expected result moves "late" to the
// end and keeps "tie-first" before "tie-second", which holds only if events of equal start stay in
// document order.
TEST(CalDAVReportReply, ReadsCalendarDataWithAnyPrefixSortedStably) {
    // The three events sit under the prefixes d and C, under cal declared on the element itself,
    // and under no prefix or namespace at all, so elements have to be matched by local name. The
    // fourth response has a status and no calendar data, and must add nothing rather than fail the
    // reply.
    const std::string body =
        R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)"
        "<d:response><d:href>/a.ics</d:href><d:propstat><d:prop><C:calendar-data>" +
        vevent("late", "20240301T120000Z") +
        "</C:calendar-data></d:prop></d:propstat></d:response>"
        "<d:response><d:propstat><d:prop><cal:calendar-data "
        "xmlns:cal=\"urn:ietf:params:xml:ns:caldav\"><![CDATA[" +
        vevent("tie-first", "20240301T090000Z") +
        "]]></cal:calendar-data></d:prop></d:propstat></d:response>"
        "<response><calendar-data>" +
        vevent("tie-second", "20240301T090000Z") + "</calendar-data></response>" +
        "<d:response><d:status>HTTP/1.1 404 Not Found</d:status></d:response></d:multistatus>";
    // Character references are decoded by the XML reader; CDATA is taken as it stands.
    EXPECT_EQ(uids(body), (std::vector<std::string>{"tie-first|S &amp; T|Work", "tie-second|S & T|Work",
                                                    "late|S & T|Work"}));
    // A well-formed reply without events is an empty result, not an error; callers can tell
    // "nothing in this range" from "could not be read".
    EXPECT_TRUE(uids(R"(<d:multistatus xmlns:d="DAV:"><d:response/></d:multistatus>)").empty());
}

// One event with a badly encoded title must not cost the user the other events of the reply, nor
// the rest of its own fields.
TEST(CalDAVReportReply, AnIllFormedByteSpoilsOnlyItsOwnText) {
    // Two kinds of broken UTF-8: \xE9 is a lead byte followed by a space instead of a continuation
    // byte, and \xF0\x9F is the start of a four-byte character cut off after two.
    const std::string bad =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:bad\r\nDTSTART:20240301T100000Z\r\n"
        "SUMMARY:Caf\xE9 \xF0\x9F\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const std::string body = R"(<d:multistatus xmlns:d="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)"
                             "<d:response><C:calendar-data>" +
                             vevent("good", "20240301T090000Z") +
                             "</C:calendar-data></d:response><d:response><C:calendar-data>" + bad +
                             "</C:calendar-data></d:response></d:multistatus>";
    // Each broken sequence becomes one U+FFFD, so the two bytes \xF0\x9F give a single mark, not
    // two. The space between the sequences survives, and so does the line break after them;
    // otherwise END:VEVENT would be swallowed.
    EXPECT_EQ(uids(body), (std::vector<std::string>{"good|S & T|Work", "bad|Caf\uFFFD \uFFFD|Work"}));
}

TEST(CalDAVReportReply, RefusesWhatIsNotPlainXML) {
    // In turn: nothing, text that is no XML, mismatched tags, a document type with nested
    // entities, one naming an external file, and a body one byte over the size limit. The entity
    // &b; would expand to just twelve letters, so the refusal cannot depend on how large an
    // expansion grows.
    const std::vector<std::string> bodies = {
        "",
        "BEGIN:VCALENDAR",
        "<d:multistatus><d:response></d:multistatus>",
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]><m>&b;</m>)",
        R"(<?xml version="1.0"?><!DOCTYPE m SYSTEM "file:///etc/passwd"><m/>)",
        std::string(parser::kLargestXMLReply + 1, ' '),
    };
    for (const auto& body : bodies) {
        // Cutting the trace to 60 characters keeps the oversized body out of a failure message. On
        // the empty body substr(0, 60) is still valid, since position 0 equals its size.
        SCOPED_TRACE(body.substr(0, 60));
        // A try block instead of EXPECT_THROW, because the kind and the text of the error are
        // checked as well as its type.
        try {
            parser::parseEvents(body, "Work", kFrom, kTo, date::locate_zone("UTC"));
            // Reached only when parsing returned normally; without it a body that was accepted
            // would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const CalendarSyncError& error) {
            EXPECT_EQ(error.kind(), CalendarSyncError::Kind::invalidResponse);
            EXPECT_STREQ(error.what(), "CalDAV response could not be parsed.");
        }
        // The list parser has to refuse the same bodies, so neither entry point is more lenient
        // than the other.
        EXPECT_THROW(parser::parseCalendarList(body), CalendarSyncError);
    }
}

TEST(CalDAVPropfindReply, ListsCalendarCollectionsOnce) {
    // Seven responses, each for one rule: a plain collection, a padded href, an escaped name, a
    // second "work", an empty href with another href nested deeper, a broken escape with two
    // display names, and a calendar element in the wrong place.
    const std::string body = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <D:response><D:href>/calendars/alice/</D:href>
    <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href> /calendars/alice/work/ </D:href>
    <D:propstat><D:prop><D:displayname>Work</D:displayname>
      <D:resourcetype><D:collection/><C:calendar/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href>/calendars/alice/team%20events/</D:href>
    <D:propstat><D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href>/other/work</D:href>
    <D:propstat><D:prop><D:resourcetype><C:calendar/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href></D:href><D:propstat><D:prop><D:owner><D:href>/principals/alice/</D:href></D:owner>
      <D:resourcetype><C:calendar/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href>/calendars/alice/bad%zz/</D:href>
    <D:propstat><D:prop><D:displayname>First</D:displayname><D:displayname>Last</D:displayname>
      <D:resourcetype><C:calendar/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href>/calendars/alice/tasks/</D:href><D:propstat><D:prop>
      <D:displayname><C:calendar/></D:displayname></D:prop></D:propstat></D:response>
</D:multistatus>)";
    // The id is the last path segment, percent-decoded: "team%20events" gives "team events", which
    // also serves as the name when the reply has none. "%zz" is no valid escape and stays as
    // written. Of two display names the last wins. With the response's own href empty, the owner's
    // href is taken, giving "alice". The later /other/work has the id "work" again and is dropped,
    // so the first one listed is kept.
    EXPECT_EQ(parser::parseCalendarList(body),
              (std::vector<CalendarInfo>{{"work", "Work", "/calendars/alice/work/"},
                                         {"team events", "team events", "/calendars/alice/team%20events/"},
                                         {"alice", "alice", "/principals/alice/"},
                                         {"bad%zz", "Last", "/calendars/alice/bad%zz/"}}));
    // Every collection, for discovery to tell two users' calendars of one id apart.
    const auto all = parser::parseCalendarCollections(body);
    // Seven responses less two: the first is only a collection, and the tasks entry has its
    // calendar element inside displayname, where it does not count as a resource type.
    ASSERT_EQ(all.size(), 5U);
    // The entry that parseCalendarList drops as a duplicate is kept here in document order, with
    // its own href and the id as its name.
    EXPECT_EQ(all[2], (CalendarInfo{"work", "work", "/other/work"}));
    // Everything up to the last colon is removed and the rest lowercased, so "a:b:HREF" becomes
    // "href" and not "b:href".
    EXPECT_EQ(parser::normalizedElementName("D:Response"), "response");
    EXPECT_EQ(parser::normalizedElementName("a:b:HREF"), "href");
    // A path of slashes alone has no last segment, so the id is empty; a caller has to expect that
    // value.
    EXPECT_EQ(parser::calendarID("///"), "");
}

// The texts are compared in full, so changing any wording means changing this table too.
TEST(CalendarSyncError, TextsAndWhichErrorsPauseAutomaticChecks) {
    // The last member is the expected answer of shouldThrottleAutomaticRetries: true where
    // automatic checks should pause after the error.
    struct Case {
        CalendarSyncError error;
        const char* text;
        bool pauses;
    };
    // Among the HTTP failures 401 and 403 pause the checks, while 404 and -1 do not; nor does a
    // reply that could not be parsed. For accessDenied the flag separates a list that was read and
    // found empty (true) from one that could not be read (false), and the two end in different
    // sentences. An address given to requestFailed does not appear in its text.
    const std::vector<Case> cases = {
        {CalendarSyncError::requestFailed(404), "CalDAV request failed with HTTP 404.", false},
        {CalendarSyncError::requestFailed(401), "CalDAV request failed with HTTP 401.", true},
        {CalendarSyncError::requestFailed(403), "CalDAV request failed with HTTP 403.", true},
        {CalendarSyncError::requestFailed(-1), "CalDAV request failed with HTTP -1.", false},
        {CalendarSyncError::missingConfiguration(),
         "CalDAV URL, username, calendar ID, or password is missing.", true},
        {CalendarSyncError::invalidResponse(), "CalDAV response could not be parsed.", false},
        {CalendarSyncError::noCalendarsFound(), "No CalDAV calendars were found for this account.", true},
        {CalendarSyncError::calendarNotFound("x", {"a", "b"}),
         "No calendar with the ID \"x\" was found. The account's calendars: a, b.", true},
        // Raised where the account's home was read and holds none.
        {CalendarSyncError::calendarNotFound("x", {}),
         "No calendar with the ID \"x\" was found. No CalDAV calendars were found for this account.", true},
        {CalendarSyncError::requestFailed(403, "https://a.example/x/"),
         "CalDAV request failed with HTTP 403.", true},
        {CalendarSyncError::accessDenied("https://a.example/x/", "work", {}, true),
         "The server gave this account no access to the calendar \"work\" from the address entered, "
         "https://a.example/x/ (HTTP 403). No CalDAV calendars were found for this account.",
         true},
        {CalendarSyncError::accessDenied("https://a.example/x/", "work", {}, false),
         "The server gave this account no access to the calendar \"work\" from the address entered, "
         "https://a.example/x/ (HTTP 403). The account's calendars could not be listed.",
         true},
        {CalendarSyncError::accessDenied("https://a.example/x/calendars/u/work/", "work", {}, false,
                                         CalendarSyncError::Refused::addressGuessed),
         "The server gave this account no access to https://a.example/x/calendars/u/work/ (HTTP 403). The "
         "account's calendars could not be listed.",
         true},
        {CalendarSyncError::calendarOutsideHome("work", "https://a.example/calendars/b/work/", {"home"}),
         "A calendar with the ID \"work\" was found only at https://a.example/calendars/b/work/, outside "
         "this "
         "account's calendar home, and was not read: it may be another user's. Enter that address if it is "
         "the right one. The account's calendars: home.",
         true},
        {CalendarSyncError::calendarOutsideHome("work", "https://a.example/cal/b/work/", {}, false),
         "A calendar with the ID \"work\" was found only at https://a.example/cal/b/work/, outside this "
         "account's calendar home, and was not read: it may be another user's. Enter that address if it is "
         "the right one. The account's calendars could not be listed.",
         true},
        {CalendarSyncError::severalCalendarsOfID("work",
                                                 {"https://a.example/b/work/", "https://a.example/c/work/"}),
         "Calendars with the ID \"work\" were found at https://a.example/b/work/, https://a.example/c/work/, "
         "and none was read: the server names no calendar home for this account, so which one is its own is "
         "not known. Enter the address of the right one.",
         true},
        {CalendarSyncError::calendarsSeenOutside({"https://a.example/cal/work/", "https://a.example/c/b/x/"}),
         "No calendar of this account was found. The server names no calendar home for this account, and the "
         "calendars it lists may be another user's, so none was listed: https://a.example/cal/work/, "
         "https://a.example/c/b/x/. Enter the address of the right one.",
         true},
        {CalendarSyncError::pointedElsewhere("https://b.example"),
         "The CalDAV server pointed to another server (https://b.example), which was not followed: the login "
         "goes only to the server entered. Enter that server's address if it is the right one.",
         true},
    };
    for (const auto& c : cases) {
        // what() returns a C string, so the characters have to be compared; EXPECT_EQ would
        // compare pointers.
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.shouldThrottleAutomaticRetries(), c.pauses) << c.text;
    }
    // The wrapper that repeats a cached failure must show the text of the error it holds. The
    // temporary lives until the comparison is over, so the pointer from what() is still valid
    // there.
    EXPECT_STREQ(
        SuppressedCalendarFetchError(std::make_exception_ptr(CalendarSyncError::requestFailed(401))).what(),
        "CalDAV request failed with HTTP 401.");
}

TEST(CalDAVDiscoveryReply, ReadsThePrincipalAndHomeOfTheResourceAskedAbout) {
    // As Radicale answers the server's root: a principal, and the home set refused.
    auto links = parser::parseResourceLinks(
        R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><response><href>/</href>)"
        R"(<propstat><prop><resourcetype><collection /></resourcetype><current-user-principal>)"
        R"(<href>/alice/</href></current-user-principal><principal-collection-set><href>/radicale/</href>)"
        R"(</principal-collection-set></prop><status>HTTP/1.1 200 OK</status></propstat>)"
        R"(<propstat><prop><C:calendar-home-set /></prop><status>HTTP/1.1 404 Not Found</status></propstat>)"
        R"(</response></multistatus>)");
    // The principal comes from its own element, not from the response's href "/" or from the href
    // of the principal collection set, which is reported separately.
    EXPECT_EQ(links.currentUserPrincipal, "/alice/");
    // An empty string stands for a link the server did not give; here the home set came back as an
    // empty element under a 404 status.
    EXPECT_EQ(links.calendarHomeSet, "");
    EXPECT_EQ(links.principalCollectionSet, "/radicale/");
    EXPECT_FALSE(links.isCalendar);
    // Prefixed, the first href of each wins, a second response describes something else.
    links = parser::parseResourceLinks(
        R"(<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav"><d:response>)"
        R"(<d:href>/dav/calendars/alice/work/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>)"
        R"(<cal:calendar/></d:resourcetype><d:current-user-principal><d:href> /p/alice/ </d:href>)"
        R"(</d:current-user-principal><cal:calendar-home-set><d:href>/dav/calendars/alice/</d:href>)"
        R"(<d:href>/elsewhere/</d:href></cal:calendar-home-set></d:prop></d:propstat></d:response>)"
        R"(<d:response><d:href>/x/</d:href><d:propstat><d:prop><d:current-user-principal><d:href>/bob/)"
        R"(</d:href></d:current-user-principal></d:prop></d:propstat></d:response></d:multistatus>)");
    // The spaces around the href are trimmed, and the /bob/ of the second response does not
    // replace the first answer.
    EXPECT_EQ(links.currentUserPrincipal, "/p/alice/");
    EXPECT_EQ(links.calendarHomeSet, "/dav/calendars/alice/");
    // True because the calendar element stands inside resourcetype; the first reply had only a
    // collection there.
    EXPECT_TRUE(links.isCalendar);
    // A reply cut off in its root tag throws, unlike isMultistatus below, which answers false for
    // the same text.
    EXPECT_THROW(parser::parseResourceLinks("<multistatus"), CalendarSyncError);
}

// This check answers with a bool and must not throw, since it may be handed a page of any sort.
TEST(CalDAVDiscoveryReply, OnlyAMultistatusCountsAsADAVAnswer) {
    // The root element alone decides: an empty multistatus is enough, with or without a prefix.
    EXPECT_TRUE(parser::isMultistatus(R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"/>)"));
    EXPECT_TRUE(parser::isMultistatus(R"(<multistatus xmlns="DAV:"><response/></multistatus>)"));
    // The HTML page is well-formed but has another root. The last entry has the right root and is
    // still refused, because of its document type.
    for (const auto* page : {"", "hello", "<html><body>hello</body></html>", "<multistatus",
                             R"(<!DOCTYPE x [<!ENTITY a "b">]><multistatus xmlns="DAV:"/>)"})
        EXPECT_FALSE(parser::isMultistatus(page)) << page;
}

}  // namespace
}  // namespace corvane
