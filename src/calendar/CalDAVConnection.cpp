/*
 * Turns each call into one authenticated HTTP request, sent once through the borrowed transport,
 * and translates an oversized reply into a calendar error.
 */
#include "calendar/CalDAVConnection.hpp"

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/networking/URLComponents.hpp"

namespace corvane {

// The transport is held by reference, so it must outlive this object; the login strings are owned
// here.
CalDAVConnection::CalDAVConnection(HTTPTransport& transport, std::string username, std::string password)
    : transport_(transport), username_(std::move(username)), password_(std::move(password)) {}

HTTPResponse CalDAVConnection::send(const std::string& method, const std::string& url, std::string body,
                                    const char* depth, Patience patience) const {
    const auto parts = URLComponents::split(url);
    // Checked before the credentials enter a request: plain http to another host throws without
    // the transport being called.
    if (!parts.isHTTPS() && !isLoopbackHost(parts.host()))
        throw HTTPTransportError(
            HTTPTransportError::Reason::unsupportedURL,
            "CalDAV credentials are sent only over https (plain http only to this computer).");
    HTTPRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.credentials = HTTPCredentials{username_, password_};
    request.body = std::move(body);
    request.timeout = patience.idle;
    request.totalTimeLimit = patience.whole;
    request.maxResponseBytes = CalDAVCalendarParser::kLargestXMLReply;
    try {
        return transport_.send(request);
    } catch (const HTTPTransportError& error) {
        // Other transport failures, such as a timeout, keep their type: discovery's failure notes
        // handle HTTPTransportError apart from CalendarSyncError.
        if (error.reason() == HTTPTransportError::Reason::responseTooLarge)
            throw CalendarSyncError::invalidResponse();
        throw;
    }
}

}  // namespace corvane
