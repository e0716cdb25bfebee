/*
 * Builds the errors through two named factories, since the constructor is private, so each kind
 * comes with its matching message and status.
 */
#include "core/keychain/KeychainStoreError.hpp"

#include <utility>

namespace corvane {

KeychainStoreError::KeychainStoreError(Kind kind, std::int32_t status, std::string domain,
                                       const std::string& description)
    : CorvaneError(description), kind_(kind), status_(status), domain_(std::move(domain)) {}

KeychainStoreError KeychainStoreError::unhandledStatus(std::int32_t status, std::string domain) {
    std::string description = "The secret store failed with status " + std::to_string(status);
    if (!domain.empty()) description += " (" + domain + ")";
    // The message already contains the domain by now, so moving it away is harmless; status 5 with
    // domain "x" reads "failed with status 5 (x)."
    return KeychainStoreError(Kind::unhandledStatus, status, std::move(domain), description + ".");
}

KeychainStoreError KeychainStoreError::invalidValueEncoding() {
    return KeychainStoreError(Kind::invalidValueEncoding, 0, {}, "The secret is not valid UTF-8 text.");
}

}  // namespace corvane
