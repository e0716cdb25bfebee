#pragma once
#include <memory>

#include "core/keychain/SecretStoreProtocol.hpp"

namespace corvane {

// Builds the application's secret store. Each call makes a new store with its own empty
// cache; the application makes one at start and shares it.
struct SecretStoreFactory {
    SecretStoreFactory() = delete;
    static std::shared_ptr<SecretStoreProtocol> makeDefault();
};

}  // namespace corvane
