#include "calendar/CalDAVErrorText.hpp"

#include <gtest/gtest.h>

#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "support/ScopedEnvironment.hpp"

namespace corvane {
namespace {

using Reason = HTTPTransportError::Reason;

std::exception_ptr transferFailure(Reason reason, const std::string& libraryText) {
    return std::make_exception_ptr(HTTPTransportError(reason, libraryText, 7));
}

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
    const std::string libraryText =
        "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server";
    test::ScopedEnvironment environment;
    for (const Case& c : cases) {
        environment.set("LANGUAGE", "en");
        EXPECT_EQ(localizedCalDAVErrorDescription(transferFailure(c.reason, libraryText)), c.english);
        environment.set("LANGUAGE", "ru");
        EXPECT_EQ(localizedCalDAVErrorDescription(transferFailure(c.reason, libraryText)), c.russian);
        // The fetch cache's repeat of the failure reads as the failure.
        EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(
                      SuppressedCalendarFetchError(transferFailure(c.reason, libraryText)))),
                  c.russian);
    }
}

TEST(CalDAVErrorText, AnUnnamedTransferFailureKeepsTheLibrarysDetailAndCalendarErrorsTheirText) {
    test::ScopedEnvironment environment{{{"LANGUAGE", "ru"}}};
    EXPECT_EQ(localizedCalDAVErrorDescription(transferFailure(Reason::other, "Connection reset by peer")),
              "Не удалось связаться с сервером: Connection reset by peer");
    EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(CalendarSyncError::requestFailed(500))),
              "CalDAV request failed with HTTP 500.");
    EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(42)), "Unknown error");
}

TEST(CalDAVErrorText, ARefusedLoginAndAnUntrustedCertificateSayWhatToDo) {
    test::ScopedEnvironment environment;
    const auto refused = std::make_exception_ptr(CalendarSyncError::requestFailed(401));
    const auto untrusted =
        transferFailure(Reason::untrustedCertificate, "SSL certificate problem: self-signed certificate");
    environment.set("LANGUAGE", "en");
    EXPECT_EQ(localizedCalDAVErrorDescription(refused),
              "The server refused the user name or password (HTTP 401).");
    // What to do, in the message itself: an installed app has no docs folder.
    EXPECT_EQ(localizedCalDAVErrorDescription(untrusted),
              "The server's certificate is not trusted. If the server uses a self-signed certificate, add it "
              "to the system's trusted certificates (on Debian and Ubuntu: copy it as a .crt file into "
              "/usr/local/share/ca-certificates and run update-ca-certificates as root), then restart "
              "Corvane.");
    environment.set("LANGUAGE", "ru");
    EXPECT_EQ(localizedCalDAVErrorDescription(std::make_exception_ptr(SuppressedCalendarFetchError(refused))),
              "Сервер отклонил имя пользователя или пароль (HTTP 401).");
    // Russian throughout: neither the library's English nor an English section name.
    EXPECT_EQ(localizedCalDAVErrorDescription(untrusted),
              "Сертификату сервера нет доверия. Если у сервера самоподписанный сертификат, добавьте его в "
              "доверенные сертификаты системы (в Debian и Ubuntu: скопируйте его как файл .crt в "
              "/usr/local/share/ca-certificates и выполните update-ca-certificates от имени root), затем "
              "перезапустите Corvane.");
    // Logs keep the English original.
    EXPECT_EQ(errorDescription(refused), "CalDAV request failed with HTTP 401.");
}

TEST(CalDAVErrorText, AMissingCalendarNamesTheAccountsAndALinkElsewhereSaysItWasNotFollowed) {
    test::ScopedEnvironment environment;
    const auto missing =
        std::make_exception_ptr(CalendarSyncError::calendarNotFound("standup", {"work", "Team Calendar"}));
    const auto elsewhere =
        std::make_exception_ptr(CalendarSyncError::pointedElsewhere("https://cloud.example.net"));
    environment.set("LANGUAGE", "en");
    const std::string missingText =
        "No calendar with the ID \"standup\" was found. The account's calendars: work, Team Calendar.";
    const std::string elsewhereText =
        "The CalDAV server pointed to another server (https://cloud.example.net), which was not followed: "
        "the login goes only to the server entered. Enter that server's address if it is the right one.";
    EXPECT_EQ(localizedCalDAVErrorDescription(missing), missingText);
    EXPECT_EQ(localizedCalDAVErrorDescription(elsewhere), elsewhereText);
    // The log and the local API read the same English text.
    EXPECT_EQ(errorDescription(missing), missingText);
    EXPECT_EQ(errorDescription(elsewhere), elsewhereText);
    environment.set("LANGUAGE", "ru");
    EXPECT_EQ(
        localizedCalDAVErrorDescription(missing),
        "Календарь с идентификатором «standup» не найден. Календари учётной записи: work, Team Calendar.");
    EXPECT_TRUE(localizedCalDAVErrorDescription(elsewhere).starts_with(
        "Сервер CalDAV указал на другой сервер (https://cloud.example.net)"));
}

}  // namespace
}  // namespace corvane
