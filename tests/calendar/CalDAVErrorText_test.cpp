/*
 * Checks how CalDAV errors are worded for each reader: in the interface language for the
 * dashboard, in English for the local API, and in English with added transfer detail for the log.
 * Errors are built as exception pointers, directly or through transferFailure, and handed to the
 * describing functions without a throw in the tests. The language is process-wide state, so a test
 * creates a ScopedEnvironment and calls speak before it compares localized text.
 * SuppressedCalendarFetchError wraps another error and has to read as the error it wraps.
 */
#include "calendar/CalDAVErrorText.hpp"

#include <gtest/gtest.h>

#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "support/ScopedEnvironment.hpp"

// GNU gettext's catalogue counter, declared by hand because libintl.h does not offer it. The test
// therefore links only where the C library or libintl exports this symbol.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

using Reason = HTTPTransportError::Reason;

// The interface language from now on: gettext keeps what it looked up until told it moved.
void speak(test::ScopedEnvironment& environment, const char* language) {
    // GNU gettext ranks LANGUAGE above LC_ALL and LANG when it picks a catalogue, but ignores it
    // while the locale is plain C; the Russian texts then would not appear.
    environment.set("LANGUAGE", language);
    // The number itself means nothing. gettext stores the counter with each cached lookup and
    // looks again when the two differ, so without this step a message already read in English
    // could stay English after a switch to Russian.
    ++_nl_msg_cat_cntr;
}

// Every reason gets the same third argument, 7, so the different texts expected below cannot come
// from it; they have to follow from the reason or the library text.
std::exception_ptr transferFailure(Reason reason, const std::string& libraryText) {
    return std::make_exception_ptr(HTTPTransportError(reason, libraryText, 7));
}

// Whole strings are compared, so a trace of the library's text in either language fails the row.
TEST(CalDAVErrorText, ATransferFailureReadsInTheInterfaceLanguageAndNeverAsTheLibrarysText) {
    struct Case {
        Reason reason;
        const char* english;
        const char* russian;
    };
    const Case cases[] = {
        {Reason::cannotConnect, "Could not connect to the server.", "Не удалось подключиться к серверу."},
        {Reason::timedOut, "The server did not answer in time.", "Сервер не ответил вовремя."},
        {Reason::cancelled, "The request was cancelled.", "Запрос отменён."},
        {Reason::unsupportedURL,
         "This address cannot be used. Enter an https address (plain http only for this computer).",
         "Этот адрес использовать нельзя. Укажите адрес https (обычный http — только для этого компьютера)."},
        {Reason::responseTooLarge, "The server's answer is too large.", "Ответ сервера слишком велик."},
    };
    // All five reasons carry this one connection message, even timedOut and cancelled. A
    // description that leaned on the library text rather than on the reason would therefore read
    // wrong in every row.
    const std::string libraryText =
        "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server";
    test::ScopedEnvironment environment;
    // Each row is read in English and then in Russian within one process, which shows that the
    // language is looked up on each call and not fixed by the first one.
    for (const Case& c : cases) {
        speak(environment, "en");
        EXPECT_EQ(localizedCalDAVErrorDescription(transferFailure(c.reason, libraryText)), c.english);
        speak(environment, "ru");
        EXPECT_EQ(localizedCalDAVErrorDescription(transferFailure(c.reason, libraryText)), c.russian);
        // The fetch cache's repeat of the failure reads as the failure.
        EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(
                      SuppressedCalendarFetchError(transferFailure(c.reason, libraryText)))),
                  c.russian);
    }
}

// Covers the errors that have no fixed translated sentence of their own. Russian is set
// throughout, so any English in the expected texts is a deliberate fallback and not the interface
// language showing through.
TEST(CalDAVErrorText, AnUnnamedTransferFailureKeepsTheLibrarysDetailAndCalendarErrorsTheirText) {
    test::ScopedEnvironment environment;
    speak(environment, "ru");
    // Reason::other names no cause, so the library's detail is all there is to tell: the lead-in
    // is translated and the detail follows it unchanged.
    EXPECT_EQ(localizedCalDAVErrorDescription(transferFailure(Reason::other, "Connection reset by peer")),
              "Не удалось связаться с сервером: Connection reset by peer");
    // A plain 500 keeps the error's own English text under a Russian interface; a 401 would have
    // its own translated sentence.
    EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(CalendarSyncError::requestFailed(500))),
              "CalDAV request failed with HTTP 500.");
    // An int does not derive from std::exception and has no message to ask for, so the description
    // must cope with any thrown type and fall back to a fixed text.
    EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(42)), "Unknown error");
}

TEST(CalDAVErrorText, ARefusedLoginAndAnUntrustedCertificateSayWhatToDo) {
    test::ScopedEnvironment environment;
    // Both errors are made before a language is chosen and then described under two, so the
    // wording has to be settled when an error is described, not when it is created. No address is
    // given here: status 401 alone is enough to name the cause.
    const auto refused = std::make_exception_ptr(CalendarSyncError::requestFailed(401));
    const auto untrusted =
        transferFailure(Reason::untrustedCertificate, "SSL certificate problem: self-signed certificate");
    speak(environment, "en");
    EXPECT_EQ(localizedCalDAVErrorDescription(refused),
              "The server refused the user name or password (HTTP 401).");
    // What to do, in the message itself: an installed app has no docs folder.
    EXPECT_EQ(localizedCalDAVErrorDescription(untrusted),
              "The server's certificate is not trusted. If the server uses a self-signed certificate, add it "
              "to the system's trusted certificates (on Debian and Ubuntu: copy it as a .crt file into "
              "/usr/local/share/ca-certificates and run update-ca-certificates as root), then restart "
              "Corvane.");
    speak(environment, "ru");
    // The refusal is wrapped as the fetch cache would repeat it, so the describing function has to
    // look through the wrapper before it picks the sentence for 401.
    EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(SuppressedCalendarFetchError(refused))),
              "Сервер отклонил имя пользователя или пароль (HTTP 401).");
    // Russian throughout: neither the library's English nor an English section name.
    EXPECT_EQ(localizedCalDAVErrorDescription(untrusted),
              "Сертификату сервера нет доверия. Если у сервера самоподписанный сертификат, добавьте его в "
              "доверенные сертификаты системы (в Debian и Ubuntu: скопируйте его как файл .crt в "
              "/usr/local/share/ca-certificates и выполните update-ca-certificates от имени root), затем "
              "перезапустите Corvane.");
}

// The local API and the log say what the dashboard says, in English whatever the interface
// language; the log adds the transfer library's own words where they tell more.
TEST(CalDAVErrorText, EachCauseReadsTheSameInTheDashboardTheLocalAPIAndTheLog) {
    // A 403 names this address only if the error carries it: requestFailed(403, address) gives the
    // sentence below, while requestFailed(403) falls back to the bare status text. With 401 and
    // 500 the address is passed too but does not show in the text.
    const std::string address = "http://127.0.0.1:5232/alice/calendars/alice/work/";
    const std::string refusedAddress =
        "The server gave this account no access to " + address + " (HTTP 403).";
    const std::string refusedAddressRU =
        "Сервер не дал этой учётной записи доступа к " + address + " (HTTP 403).";
    const std::string noCalendarsRU = "Для этой учётной записи не найдено ни одного календаря CalDAV.";
    // Lies under bob, not alice. calendarOutsideHome names it together with what is known of the
    // account's own calendars: {"home"} lists them, {} says none were found, and {} with a final
    // false says they could not be listed. Leaving the last argument out thus reads as a home that
    // was listed.
    const std::string outside = "http://127.0.0.1:5232/calendars/bob/work/";
    // A calendar guessed below what the user entered was refused: the address entered is named.
    const std::string entered = "http://127.0.0.1:5232/alice/";
    // Only the first sentence of an accessDenied text; the rows append what is known of the
    // account's calendars. An empty list with true reads as none found, and with false as not
    // listed. A list that is not empty is told even with false, as the row with home and Team
    // Calendar shows.
    const std::string refusedCalendar =
        "The server gave this account no access to the calendar \"work\" from "
        "the address entered, " +
        entered + " (HTTP 403).";
    const std::string refusedCalendarRU =
        "Сервер не дал этой учётной записи доступа к календарю «work» по введённому адресу " + entered +
        " (HTTP 403).";
    // One row holds one cause and its text for each reader. The English text serves both the local
    // API and the log, so those two cannot drift apart unnoticed.
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string english;
        std::string russian;
        // Filled in only where the sentence drops the library's words, as for an untrusted
        // certificate or a failed connection. It stays empty for a broken connection, whose
        // sentence already ends in "Connection reset by peer", as adding it would say the same
        // thing twice.
        std::string logDetail;  // what the log adds
    };
    // The placeholder row puts %@ into the address, the ID and the calendar list. Inserted values
    // must come out as they are: if the text were scanned again after each insertion, the ID's %@
    // would take the value meant for the address. Refused::addressGuessed switches accessDenied
    // from naming the calendar and the address entered to naming the refused address itself. Lists
    // are joined with a comma and a space in the order given, so severalCalendarsOfID shows the
    // outside address first.
    const std::vector<Case> cases = {
        {"refused login", std::make_exception_ptr(CalendarSyncError::requestFailed(401, address)),
         "The server refused the user name or password (HTTP 401).",
         "Сервер отклонил имя пользователя или пароль (HTTP 401).", ""},
        {"untrusted certificate",
         transferFailure(Reason::untrustedCertificate, "SSL certificate problem: self-signed certificate"),
         "The server's certificate is not trusted. If the server uses a self-signed certificate, add it "
         "to the system's trusted certificates (on Debian and Ubuntu: copy it as a .crt file into "
         "/usr/local/share/ca-certificates and run update-ca-certificates as root), then restart "
         "Corvane.",
         "Сертификату сервера нет доверия. Если у сервера самоподписанный сертификат, добавьте его в "
         "доверенные сертификаты системы (в Debian и Ubuntu: скопируйте его как файл .crt в "
         "/usr/local/share/ca-certificates и выполните update-ca-certificates от имени root), затем "
         "перезапустите Corvane.",
         " (SSL certificate problem: self-signed certificate)"},
        {"no connection", transferFailure(Reason::cannotConnect, "Couldn't connect to server"),
         "Could not connect to the server.", "Не удалось подключиться к серверу.",
         " (Couldn't connect to server)"},
        {"broken connection", transferFailure(Reason::other, "Connection reset by peer"),
         "The connection to the server failed: Connection reset by peer",
         "Не удалось связаться с сервером: Connection reset by peer", ""},
        {"address refused", std::make_exception_ptr(CalendarSyncError::requestFailed(403, address)),
         refusedAddress, refusedAddressRU, ""},
        {"calendar refused, the account's home read and empty",
         std::make_exception_ptr(CalendarSyncError::accessDenied(entered, "work", {}, true)),
         refusedCalendar + " No CalDAV calendars were found for this account.",
         refusedCalendarRU + " " + noCalendarsRU, ""},
        {"calendar refused, the account's home not found",
         std::make_exception_ptr(CalendarSyncError::accessDenied(entered, "work", {}, false)),
         refusedCalendar + " The account's calendars could not be listed.",
         refusedCalendarRU + " Не удалось получить список календарей учётной записи.", ""},
        {"calendar refused, other calendars",
         std::make_exception_ptr(
             CalendarSyncError::accessDenied(entered, "work", {"home", "Team Calendar"}, false)),
         refusedCalendar + " The account's calendars: home, Team Calendar.",
         refusedCalendarRU + " Календари учётной записи: home, Team Calendar.", ""},
        {"calendar ID and address holding placeholders",
         std::make_exception_ptr(CalendarSyncError::accessDenied("http://h/%@/", "%@", {"%@"}, true)),
         "The server gave this account no access to the calendar \"%@\" from the address entered, "
         "http://h/%@/ (HTTP 403). The account's calendars: %@.",
         "Сервер не дал этой учётной записи доступа к календарю «%@» по введённому адресу http://h/%@/ "
         "(HTTP 403). Календари учётной записи: %@.",
         ""},
        {"an address guessed refused, the account's home not found",
         std::make_exception_ptr(CalendarSyncError::accessDenied(address, "work", {}, false,
                                                                 CalendarSyncError::Refused::addressGuessed)),
         refusedAddress + " The account's calendars could not be listed.",
         refusedAddressRU + " Не удалось получить список календарей учётной записи.", ""},
        {"a calendar of the ID outside the account's home",
         std::make_exception_ptr(CalendarSyncError::calendarOutsideHome("work", outside, {"home"})),
         "A calendar with the ID \"work\" was found only at " + outside +
             ", outside this account's calendar home, and was not read: it may be another user's. Enter that "
             "address if it is the right one. The account's calendars: home.",
         "Календарь с идентификатором «work» найден только по адресу " + outside +
             ", вне домашней коллекции календарей этой учётной записи, и не прочитан: он может принадлежать "
             "другому пользователю. Если это нужный календарь, укажите этот адрес. Календари учётной записи: "
             "home.",
         ""},
        {"a calendar of the ID outside an empty account's home",
         std::make_exception_ptr(CalendarSyncError::calendarOutsideHome("work", outside, {})),
         "A calendar with the ID \"work\" was found only at " + outside +
             ", outside this account's calendar home, and was not read: it may be another user's. Enter that "
             "address if it is the right one. No CalDAV calendars were found for this account.",
         "Календарь с идентификатором «work» найден только по адресу " + outside +
             ", вне домашней коллекции календарей этой учётной записи, и не прочитан: он может принадлежать "
             "другому пользователю. Если это нужный календарь, укажите этот адрес. " +
             noCalendarsRU,
         ""},
        {"a calendar of the ID outside a home that could not be listed",
         std::make_exception_ptr(CalendarSyncError::calendarOutsideHome("work", outside, {}, false)),
         "A calendar with the ID \"work\" was found only at " + outside +
             ", outside this account's calendar home, and was not read: it may be another user's. Enter that "
             "address if it is the right one. The account's calendars could not be listed.",
         "Календарь с идентификатором «work» найден только по адресу " + outside +
             ", вне домашней коллекции календарей этой учётной записи, и не прочитан: он может принадлежать "
             "другому пользователю. Если это нужный календарь, укажите этот адрес. Не удалось получить "
             "список "
             "календарей учётной записи.",
         ""},
        {"several calendars of the ID, no home named",
         std::make_exception_ptr(CalendarSyncError::severalCalendarsOfID("work", {outside, address})),
         "Calendars with the ID \"work\" were found at " + outside + ", " + address +
             ", and none was read: the server names no calendar home for this account, so which one is its "
             "own is not known. Enter the address of the right one.",
         "Календари с идентификатором «work» найдены по адресам " + outside + ", " + address +
             ", и ни один не прочитан: сервер не называет домашнюю коллекцию календарей этой учётной записи, "
             "поэтому неизвестно, какой из них её собственный. Укажите адрес нужного календаря.",
         ""},
        {"calendars seen, none of them the account's",
         std::make_exception_ptr(CalendarSyncError::calendarsSeenOutside({outside})),
         "No calendar of this account was found. The server names no calendar home for this account, and the "
         "calendars it lists may be another user's, so none was listed: " +
             outside + ". Enter the address of the right one.",
         "Календари этой учётной записи не найдены. Сервер не называет домашнюю коллекцию календарей этой "
         "учётной записи, а перечисленные им календари могут принадлежать другому пользователю, поэтому ни "
         "один не показан: " +
             outside + ". Укажите адрес нужного календаря.",
         ""},
        {"calendar missing", std::make_exception_ptr(CalendarSyncError::calendarNotFound("work", {"home"})),
         "No calendar with the ID \"work\" was found. The account's calendars: home.",
         "Календарь с идентификатором «work» не найден. Календари учётной записи: home.", ""},
        {"no calendars", std::make_exception_ptr(CalendarSyncError::noCalendarsFound()),
         "No CalDAV calendars were found for this account.", noCalendarsRU, ""},
        // No cause to name beyond the status.
        {"server error", std::make_exception_ptr(CalendarSyncError::requestFailed(500, address)),
         "CalDAV request failed with HTTP 500.", "CalDAV request failed with HTTP 500.", ""},
        {"refusal of an address not known", std::make_exception_ptr(CalendarSyncError::requestFailed(403)),
         "CalDAV request failed with HTTP 403.", "CalDAV request failed with HTTP 403.", ""},
    };
    test::ScopedEnvironment environment;
    // Russian stays set for the whole loop, so the English expected of the API and log
    // descriptions proves that they do not follow the interface language.
    speak(environment, "ru");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localizedCalDAVErrorDescription(c.error), c.russian);
        EXPECT_EQ(calDAVErrorDescription(c.error), c.english);
        // The log text must be the API text plus the detail and nothing else. For the failed
        // connection that gives "Could not connect to the server. (Couldn't connect to server)".
        EXPECT_EQ(calDAVErrorLogDescription(c.error), c.english + c.logDetail);
        // A repeat from the fetch cache reads as the failure itself.
        const auto repeat = std::make_exception_ptr(SuppressedCalendarFetchError(c.error));
        EXPECT_EQ(calDAVErrorDescription(repeat), c.english);
        // The library's detail has to survive the wrapping too, or a repeated certificate failure
        // would reach the log without its SSL reason.
        EXPECT_EQ(calDAVErrorLogDescription(repeat), c.english + c.logDetail);
    }
}

// Both messages carry data from the error, calendar IDs in one and a server address in the other,
// and that data has to appear unchanged in either language.
TEST(CalDAVErrorText, AMissingCalendarNamesTheAccountsAndALinkElsewhereSaysItWasNotFollowed) {
    test::ScopedEnvironment environment;
    const auto missing =
        std::make_exception_ptr(CalendarSyncError::calendarNotFound("standup", {"work", "Team Calendar"}));
    const auto elsewhere =
        std::make_exception_ptr(CalendarSyncError::pointedElsewhere("https://cloud.example.net"));
    speak(environment, "en");
    // The IDs appear in the order passed to calendarNotFound, and the one asked for is quoted
    // while those the account has are not.
    const std::string missingText =
        "No calendar with the ID \"standup\" was found. The account's calendars: work, Team Calendar.";
    const std::string elsewhereText =
        "The CalDAV server pointed to another server (https://cloud.example.net), which was not followed: "
        "the login goes only to the server entered. Enter that server's address if it is the right one.";
    EXPECT_EQ(localizedCalDAVErrorDescription(missing), missingText);
    EXPECT_EQ(localizedCalDAVErrorDescription(elsewhere), elsewhereText);
    // The log and the local API read the same English text.
    EXPECT_EQ(errorDescription(missing), missingText);
    // Ties errorDescription to the localized English text for the same error, so changing the
    // wording in one place without the other fails here.
    EXPECT_EQ(errorDescription(elsewhere), elsewhereText);
    speak(environment, "ru");
    EXPECT_EQ(
        localizedCalDAVErrorDescription(missing),
        "Календарь с идентификатором «standup» не найден. Календари учётной записи: work, Team Calendar.");
    // Pins only the opening, which holds the translated lead and the server's address; the advice
    // after it can be reworded in Russian without touching this test.
    EXPECT_TRUE(localizedCalDAVErrorDescription(elsewhere).starts_with(
        "Сервер CalDAV указал на другой сервер (https://cloud.example.net)"));
}

}  // namespace
}  // namespace corvane
