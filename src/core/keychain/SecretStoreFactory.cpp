/*
 * Hides the concrete store, so callers depend only on the protocol type.
 */
#include "core/keychain/SecretStoreFactory.hpp"

#include "core/keychain/LibsecretSecretStore.hpp"

namespace corvane {

std::shared_ptr<SecretStoreProtocol> SecretStoreFactory::makeDefault() {
    return std::make_shared<LibsecretSecretStore>();
}

}  // namespace corvane
