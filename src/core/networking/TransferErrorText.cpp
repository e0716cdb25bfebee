#include "core/networking/TransferErrorText.hpp"

#include "core/localization/Localized.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace corvane {
namespace {

std::optional<std::string> describe(const std::exception_ptr& error, const Wording& wording) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPTransportError& failure) {
        switch (failure.reason()) {
            case HTTPTransportError::Reason::cannotConnect:
                return wording.phrase("Could not connect to the server.");
            case HTTPTransportError::Reason::timedOut:
                return wording.phrase("The server did not answer in time.");
            case HTTPTransportError::Reason::cancelled:
                return wording.phrase("The request was cancelled.");
            case HTTPTransportError::Reason::unsupportedURL:
                // Also the refusal to send a login over plain http to another computer.
                return wording.phrase(
                    "This address cannot be used. Enter an https address (plain http only for this "
                    "computer).");
            case HTTPTransportError::Reason::responseTooLarge:
                return wording.phrase("The server's answer is too large.");
            case HTTPTransportError::Reason::untrustedCertificate:
                return wording.phrase("The server's certificate is not trusted (%@).", failure.what());
            case HTTPTransportError::Reason::other:
                // The library's text is the only clue here (a certificate the system does not
                // trust, a broken connection), so it stays beside the sentence.
                return wording.phrase("The connection to the server failed: %@", failure.what());
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> localizedTransferErrorDescription(const std::exception_ptr& error) {
    return describe(error, Wording{true});
}

std::optional<std::string> transferErrorDescription(const std::exception_ptr& error) {
    return describe(error, Wording{false});
}

}  // namespace corvane
