#include "localapi/LocalAPISettingsRoutes.hpp"

#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "localapi/LocalAPIHandlers.hpp"

namespace corvane::localapi {

LocalAPISettingsRoutes::LocalAPISettingsRoutes(LocalAPIHandlers& handlers,
                                               std::shared_ptr<PermissionService> permissionService)
    : handlers_(handlers),
      permissionService_(std::move(permissionService)),
      mapper_(handlers.keychainStore()) {}

HTTPResponse LocalAPISettingsRoutes::handleSettingsGet(const HTTPRequest& request) {
    std::lock_guard lock(mutex_);
    const auto settings = handlers_.appSettingsStore()->load(*handlers_.loggingService());
    return LocalAPIHandlers::jsonResponse(mapper_.settingsPayload(settings), request);
}

HTTPResponse LocalAPISettingsRoutes::handleSettingsPut(const HTTPRequest& request) {
    const auto body = request.jsonObject();
    SettingsChange change;
    {
        std::lock_guard lock(mutex_);
        const auto& store = handlers_.appSettingsStore();
        const auto stored = store->loadForChange(*handlers_.loggingService());
        change = mapper_.applyGroupedSettingsPayload(body, stored);

        const auto application = body.find("application");
        if (!stored.application.showNotifications && application != body.end() && application->is_object()) {
            const auto show = application->find("showNotifications");
            if (show != application->end() && show->is_boolean() && show->get<bool>())
                permissionService_->request(PermissionService::PermissionKind::notifications);
        }

        writeSecrets(change.writes);
        try {
            store->save(change.settings);
        } catch (...) {
            restoreSecrets();
            throw;
        }
        overwritten_.clear();
        const auto& keychain = handlers_.keychainStore();
        for (const auto& key : change.deletions) keychain->remove(key);
    }
    return LocalAPIHandlers::jsonResponse(mapper_.settingsPayload(change.settings), request);
}

void LocalAPISettingsRoutes::writeSecrets(const std::vector<SettingsChange::SecretWrite>& writes) {
    const auto& keychain = handlers_.keychainStore();
    overwritten_.clear();
    try {
        for (const auto& write : writes) {
            overwritten_.emplace_back(write.key, keychain->load(write.key));
            keychain->save(write.key, write.value);
        }
    } catch (...) {
        restoreSecrets();
        throw;
    }
}

void LocalAPISettingsRoutes::restoreSecrets() {
    const auto& keychain = handlers_.keychainStore();
    // Newest first, so a key written twice ends with the value it had before the request.
    for (auto it = overwritten_.rbegin(); it != overwritten_.rend(); ++it) {
        try {
            if (it->second)
                keychain->save(it->first, *it->second);
            else
                keychain->remove(it->first);
        } catch (const std::exception&) {
            // The next key is still worth restoring.
        }
    }
    overwritten_.clear();
}

}  // namespace corvane::localapi
