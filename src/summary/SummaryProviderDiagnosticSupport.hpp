#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// The checks every provider health check shares. Each validator returns its input unchanged or
// throws SummaryProviderDiagnosticError::invalidConfiguration with a message naming `field`
// (already translated by the caller).
class SummaryProviderDiagnosticSupport {
  public:
    SummaryProviderDiagnosticSupport() = delete;

    // An http or https address with a host.
    static std::string validateURL(std::string_view text, std::string_view field);
    // Letters, marks, numbers and "._:-+" (and "/" when allowed).
    static std::string validateToken(std::string_view text, std::string_view field, bool allowSlash);
    // Not empty, no line break and no other control character; spaces inside are allowed.
    static std::string validateSecret(std::string_view text, std::string_view field);
    static void validateCommand(std::string_view text);

    // One POST without retries or logs; the body of a 2xx reply, otherwise throws
    // SummaryProviderDiagnosticError (network, invalidResponse or http).
    static std::string postJSON(std::string_view body, std::string_view url, std::string_view apiKey,
                                double timeout, const std::shared_ptr<HTTPTransport>& session);
};

}  // namespace corvane
