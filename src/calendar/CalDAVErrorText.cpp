#include "calendar/CalDAVErrorText.hpp"

#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace corvane {

std::string localizedCalDAVErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPTransportError& failure) {
        switch (failure.reason()) {
            case HTTPTransportError::Reason::cannotConnect:
                return localized("Could not connect to the server.");
            case HTTPTransportError::Reason::timedOut:
                return localized("The server did not answer in time.");
            case HTTPTransportError::Reason::cancelled:
                return localized("The request was cancelled.");
            case HTTPTransportError::Reason::unsupportedURL:
                // Also the refusal to send the login over plain http to another computer.
                return localized(
                    "This address cannot be used. Enter an https address (plain http only for this "
                    "computer).");
            case HTTPTransportError::Reason::responseTooLarge:
                return localized("The server's answer is too large.");
            case HTTPTransportError::Reason::untrustedCertificate:
                return localized(
                    "The server's certificate is not trusted (%@). If the server uses a self-signed "
                    "certificate, follow the steps under \"A server with a self-signed certificate\" "
                    "in Corvane's docs/calendars.md.",
                    failure.what());
            case HTTPTransportError::Reason::other:
                // The library's text is the only clue here (a certificate the system does not
                // trust, a broken connection), so it stays beside the sentence.
                return localized("The connection to the server failed: %@", failure.what());
        }
    } catch (const CalendarSyncError& failure) {
        if (failure.kind() == CalendarSyncError::Kind::requestFailed && failure.status() == 401)
            return localized("The server refused the user name or password (HTTP 401).");
    } catch (const SuppressedCalendarFetchError& repeat) {
        // A repeat reads as the failure it repeats.
        if (repeat.failure()) return localizedCalDAVErrorDescription(repeat.failure());
    } catch (...) {
    }
    return errorDescription(error);
}

}  // namespace corvane
