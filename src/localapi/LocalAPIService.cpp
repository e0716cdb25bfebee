/*
 * Runs the local API's HTTP listener according to the stored settings. Building the service adds
 * the routes and subscribes to the settings store but does not start anything. From then on a
 * saved change, or a settings file that reads again, makes the handlers forget the stored key and
 * calls start, which loads the settings afresh and either stops the listener or starts it on the
 * configured port. Requests go from the listener straight to the handlers, while its state changes
 * come back to the service to be logged.
 */
#include "localapi/LocalAPIService.hpp"

#include <algorithm>
#include <memory>

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "localapi/LocalAPIRoutes.hpp"

namespace corvane::localapi {

namespace {

// Set while a start runs on this thread: its own read of the settings may be the one that finds
// the file readable again, and the start goes on with what that read gave.
thread_local bool startingOnThisThread = false;

// try_emplace adds a limit of one worker for the log route only when the limits have no entry for
// that path, so a number the caller passed in is kept.
LocalAPIListenerLimits withLogReadsConfined(LocalAPIListenerLimits limits) {
    limits.workersPerPath.try_emplace(localAPILogsRoutePath, 1);
    return limits;
}

}  // namespace

std::shared_ptr<LocalAPIService> LocalAPIService::make(
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
    std::shared_ptr<SecretStoreProtocol> keychainStore, std::shared_ptr<LoggingService> loggingService,
    std::optional<LocalAPIRouteServices> routeServices,
    std::shared_ptr<LocalAPIListenerFactoryProtocol> listenerFactory, LocalAPIListenerLimits limits) {
    // The constructor is private and make_shared could not reach it, hence the plain new. A
    // shared_ptr has to own the object before start runs, because start relies on weak_from_this.
    std::shared_ptr<LocalAPIService> service(
        new LocalAPIService(std::move(appSettingsStore), std::move(keychainStore), std::move(loggingService),
                            std::move(listenerFactory), limits));
    // Done before the subscriptions exist, since from then on a settings change can start the
    // listener.
    if (routeServices) installLocalAPIRoutes(*service->handlers_, std::move(*routeServices));
    std::weak_ptr<LocalAPIService> weak = service;
    service->appSettingsStore_->subscribe([weak](const AppSettings&) {
        if (const auto self = weak.lock()) {
            self->handlers_->forgetStoredKey();
            self->start();
        }
    });
    // A file that reads again may hold other settings than those in force while it could not. A
    // start whose own read found it goes on with what it read.
    service->appSettingsStore_->subscribeReadState(
        [weak](const std::optional<SettingsFileReadProblem>& problem) {
            // start holds startMutex_ while it loads the settings, and locking that mutex again on
            // the same thread would be undefined behaviour, typically a hang. The flag is per
            // thread, so a report arriving on another thread still calls start and waits its turn.
            if (const auto self = weak.lock(); self && !problem) {
                self->handlers_->forgetStoredKey();
                if (!startingOnThisThread) self->start();
            }
        });
    return service;
}

LocalAPIService::LocalAPIService(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                 std::shared_ptr<SecretStoreProtocol> keychainStore,
                                 std::shared_ptr<LoggingService> loggingService,
                                 std::shared_ptr<LocalAPIListenerFactoryProtocol> listenerFactory,
                                 LocalAPIListenerLimits limits)
    : appSettingsStore_(appSettingsStore),
      loggingService_(loggingService),
      listener_(std::move(listenerFactory), withLogReadsConfined(std::move(limits))),
      handlers_(std::make_shared<LocalAPIHandlers>(std::move(appSettingsStore), std::move(keychainStore),
                                                   std::move(loggingService))) {}

// Out-of-range values go to the nearest end: -1 becomes 0 and 70000 becomes 65535, where a bare
// cast would wrap 70000 round to 4464.
std::uint16_t LocalAPIService::clampedPort(std::int64_t port) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 0, 65535));
}

void LocalAPIService::start() {
    std::lock_guard lock(startMutex_);
    startingOnThisThread = true;
    // The deleter clears the flag on each way out, the early return and an exception included.
    // Being declared after the lock, it runs before the mutex is released.
    const std::unique_ptr<bool, void (*)(bool*)> startEnds(&startingOnThisThread,
                                                           [](bool* flag) { *flag = false; });
    const auto settings = localHTTPAPISettings(appSettingsStore_->load(*loggingService_).automation);
    if (!settings.enabled) {
        listener_.stop();
        return;
    }
    const auto port = clampedPort(settings.port);
    std::weak_ptr<LocalAPIService> weak = weak_from_this();
    try {
        // The listener is a member of the service, so a strong pointer in the state callback could
        // keep the service alive through its own member. The request callback shares the handlers
        // instead, which keeps them valid for as long as the callback exists.
        listener_.start(
            port,
            [weak, port](const LocalAPIListenerState& state) {
                if (const auto self = weak.lock()) self->handleListenerState(state, port);
            },
            [handlers = handlers_](const HTTPRequest& request) { return handlers->handle(request); });
    } catch (const std::exception& error) {
        loggingService_->log(
            "Failed to start Local API listener on 127.0.0.1:" + std::to_string(port) + ": " + error.what(),
            LoggingService::LogLevel::error, "LocalAPI");
    }
}

// The port is the one captured by the start that registered the callback, so the message names
// what that start asked for even if the settings have changed since.
void LocalAPIService::handleListenerState(const LocalAPIListenerState& state, std::uint16_t port) {
    switch (state.kind) {
        case LocalAPIListenerState::Kind::ready:
            loggingService_->log("Local API listening on http://127.0.0.1:" + std::to_string(port),
                                 LoggingService::LogLevel::info, "LocalAPI");
            break;
        case LocalAPIListenerState::Kind::failed:
            loggingService_->log(
                "Local API listener failed on 127.0.0.1:" + std::to_string(port) + ": " + state.error,
                LoggingService::LogLevel::error, "LocalAPI");
            break;
        default:
            break;
    }
}

}  // namespace corvane::localapi
