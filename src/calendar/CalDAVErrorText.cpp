/*
 * Turns a captured exception into text for a user or for the log. describe() rethrows the pointer
 * locally to learn its type, tries the wording for certificate and calendar failures, and
 * otherwise falls back to the general transfer and error texts. The Wording handed down picks the
 * language, so the dashboard and API variants share one path. The log variant starts from the
 * English text and adds the transfer library's detail where it is not yet contained.
 */
#include "calendar/CalDAVErrorText.hpp"

#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/networking/TransferErrorText.hpp"

namespace corvane {
namespace {

// An empty result means there is no special wording for this failure; describe() then goes on to
// the general texts.
std::optional<std::string> calendarErrorText(const CalendarSyncError& failure, const Wording& wording) {
    using Kind = CalendarSyncError::Kind;
    // Picks the closing sentence: the known calendars if there are some, otherwise whether the
    // account was listed and had none or was not listed. As a lambda it runs just for the kinds
    // that append it.
    const auto calendars = [&] {
        if (!failure.available().empty())
            return wording.phrase(CalendarSyncError::kAccountCalendarsText,
                                  CalendarSyncError::listed(failure.available()));
        return wording.phrase(failure.accountListed() ? CalendarSyncError::kNoCalendarsFoundText
                                                      : CalendarSyncError::kCalendarsNotListedText);
    };
    switch (failure.kind()) {
        case Kind::requestFailed:
            // A 403 gets the access text only with a subject to fill in. A 403 without one, or a
            // status such as 500, returns empty and gets the general text.
            if (failure.status() == 401)
                return wording.phrase("The server refused the user name or password (HTTP 401).");
            if (failure.status() == 403 && !failure.subject().empty())
                return wording.phrase(CalendarSyncError::kAccessDeniedText, failure.subject());
            return std::nullopt;
        case Kind::accessDenied:
            // The parentheses matter: without them the calendar sentence would be joined to the
            // second alternative alone.
            return (failure.refused() == CalendarSyncError::Refused::addressEntered
                        ? CalendarSyncError::filledInTwice(
                              wording.phrase(CalendarSyncError::kCalendarRefusedText), failure.calendarID(),
                              failure.subject())
                        : wording.phrase(CalendarSyncError::kAccessDeniedText, failure.subject())) +
                   " " + calendars();
        case Kind::calendarOutsideHome:
            return CalendarSyncError::filledInTwice(
                       wording.phrase(CalendarSyncError::kCalendarOutsideHomeText), failure.calendarID(),
                       failure.subject()) +
                   " " + calendars();
        case Kind::severalCalendarsOfID:
            return CalendarSyncError::filledInTwice(
                wording.phrase(CalendarSyncError::kSeveralCalendarsOfIDText), failure.calendarID(),
                failure.subject());
        case Kind::calendarsSeenOutside:
            return wording.phrase(CalendarSyncError::kCalendarsSeenOutsideText, failure.subject());
        case Kind::calendarNotFound:
            return wording.phrase(CalendarSyncError::kCalendarNotFoundText, failure.subject()) + " " +
                   calendars();
        case Kind::pointedElsewhere:
            return wording.phrase(CalendarSyncError::kPointedElsewhereText, failure.subject());
        case Kind::noCalendarsFound:
            return wording.phrase(CalendarSyncError::kNoCalendarsFoundText);
        // Named one by one with no default label, so a compiler that checks enum switches can
        // point out a newly added Kind.
        case Kind::missingConfiguration:
        case Kind::invalidResponse:
        case Kind::notACalendar:
            return std::nullopt;
    }
    return std::nullopt;
}

// The pointer must not be null, since std::rethrow_exception requires an exception. A handler that
// finds no special text simply ends, and control goes on to the general texts below the try block.
std::string describe(const std::exception_ptr& error, const Wording& wording) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPTransportError& failure) {
        // The steps themselves: an installed app has no docs folder to point to, and the
        // library's English detail goes to the log only.
        if (failure.reason() == HTTPTransportError::Reason::untrustedCertificate)
            return wording.phrase(
                "The server's certificate is not trusted. If the server uses a self-signed certificate, "
                "add it to the system's trusted certificates (on Debian and Ubuntu: copy it as a .crt "
                "file into /usr/local/share/ca-certificates and run update-ca-certificates as root), "
                "then restart Corvane.");
    } catch (const CalendarSyncError& failure) {
        if (auto text = calendarErrorText(failure, wording)) return std::move(*text);
    } catch (const SuppressedCalendarFetchError& repeat) {
        // Unwraps the repeated failure, so it reads the same as the first time. If nothing is
        // wrapped, the wrapper itself is described below.
        if (repeat.failure()) return describe(repeat.failure(), wording);
    } catch (...) {
    }
    auto transfer =
        wording.translated ? localizedTransferErrorDescription(error) : transferErrorDescription(error);
    // An empty transfer text hands the same error on to the general description.
    return transfer ? std::move(*transfer) : errorDescription(error);
}

// The transfer library's text of a failed transfer, repeated or not.
std::optional<std::string> transferDetail(const std::exception_ptr& error) {
    // Unwraps a repeated failure as describe() does; an error of another type has no detail and
    // gives an empty result.
    try {
        std::rethrow_exception(error);
    } catch (const HTTPTransportError& failure) {
        return failure.what();
    } catch (const SuppressedCalendarFetchError& repeat) {
        if (repeat.failure()) return transferDetail(repeat.failure());
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::string localizedCalDAVErrorDescription(const std::exception_ptr& error) {
    return describe(error, Wording{true});
}

std::string calDAVErrorDescription(const std::exception_ptr& error) {
    return describe(error, Wording{false});
}

std::string calDAVErrorLogDescription(const std::exception_ptr& error) {
    auto text = calDAVErrorDescription(error);
    // "No connection" with the detail "timed out" becomes "No connection (timed out)". A detail
    // already in the text is not repeated, and an empty one counts as found, so no empty
    // parentheses appear.
    if (const auto detail = transferDetail(error); detail && text.find(*detail) == std::string::npos)
        text += " (" + *detail + ")";
    return text;
}

std::string followedBySentence(std::string_view description, std::string_view next) {
    // Drops one period at most, which the next line puts back: "No reply." and "Paused." give "No
    // reply. Paused.", and "Wait..." keeps its three dots.
    if (description.ends_with('.')) description.remove_suffix(1);
    return std::string(description) + ". " + std::string(next);
}

}  // namespace corvane
