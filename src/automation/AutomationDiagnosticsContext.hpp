#pragma once
#include <memory>

namespace corvane {

class AppSettingsStoreProtocol;
class SecretStoreProtocol;

// The services a module's configuration check is built with.
struct AutomationDiagnosticsContext {
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore;
    std::shared_ptr<SecretStoreProtocol> keychainStore;
};

}  // namespace corvane
