#include "calendar/CalDAVErrorText.hpp"

#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/networking/TransferErrorText.hpp"

namespace corvane {

std::string localizedCalDAVErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPTransportError& failure) {
        // The steps themselves: an installed app has no docs folder to point to, and the
        // library's English detail stays in the log.
        if (failure.reason() == HTTPTransportError::Reason::untrustedCertificate)
            return localized(
                "The server's certificate is not trusted. If the server uses a self-signed certificate, "
                "add it to the system's trusted certificates (on Debian and Ubuntu: copy it as a .crt "
                "file into /usr/local/share/ca-certificates and run update-ca-certificates as root), "
                "then restart Corvane.");
    } catch (const CalendarSyncError& failure) {
        if (failure.kind() == CalendarSyncError::Kind::requestFailed && failure.status() == 401)
            return localized("The server refused the user name or password (HTTP 401).");
        if (failure.kind() == CalendarSyncError::Kind::calendarNotFound)
            return localized(CalendarSyncError::kCalendarNotFoundText, failure.subject()) + " " +
                   localized(CalendarSyncError::kAccountCalendarsText,
                             CalendarSyncError::listed(failure.available()));
        if (failure.kind() == CalendarSyncError::Kind::pointedElsewhere)
            return localized(CalendarSyncError::kPointedElsewhereText, failure.subject());
    } catch (const SuppressedCalendarFetchError& repeat) {
        // A repeat reads as the failure it repeats.
        if (repeat.failure()) return localizedCalDAVErrorDescription(repeat.failure());
    } catch (...) {
    }
    if (auto transfer = localizedTransferErrorDescription(error)) return std::move(*transfer);
    return errorDescription(error);
}

}  // namespace corvane
