#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "localapi/LocalAPIHandlers.hpp"
#include "localapi/LocalAPIListener.hpp"
#include "localapi/LocalAPIRoutes.hpp"

namespace corvane {
class AppSettingsStoreProtocol;
class LoggingService;
class SecretStoreProtocol;
}  // namespace corvane
namespace corvane::localapi {

// Turns the local API on and off to match the settings; started again after every save the
// settings store reports, whoever made it.
class LocalAPIService : public std::enable_shared_from_this<LocalAPIService> {
  public:
    // Without route services only the health check and the preflight answer.
    static std::shared_ptr<LocalAPIService> make(
        std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
        std::shared_ptr<SecretStoreProtocol> keychainStore, std::shared_ptr<LoggingService> loggingService,
        std::optional<LocalAPIRouteServices> routeServices = std::nullopt,
        std::shared_ptr<LocalAPIListenerFactoryProtocol> listenerFactory =
            std::make_shared<LocalAPIListenerFactory>(),
        LocalAPIListenerLimits limits = {});

    // Never fails; failures are logged. Calls run one at a time.
    void start();

    LocalAPIListener& listener() { return listener_; }
    LocalAPIHandlers& handlers() { return *handlers_; }

    static std::uint16_t clampedPort(std::int64_t port);

  private:
    LocalAPIService(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                    std::shared_ptr<SecretStoreProtocol> keychainStore,
                    std::shared_ptr<LoggingService> loggingService,
                    std::shared_ptr<LocalAPIListenerFactoryProtocol> listenerFactory,
                    LocalAPIListenerLimits limits);
    void handleListenerState(const LocalAPIListenerState& state, std::uint16_t port);

    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<LoggingService> loggingService_;
    LocalAPIListener listener_;
    std::shared_ptr<LocalAPIHandlers> handlers_;
    std::mutex startMutex_;
};

}  // namespace corvane::localapi
