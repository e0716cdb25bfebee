/*
 * Answers reads and changes of the settings document. A read loads the store and maps it to JSON;
 * a change maps the request body onto the stored settings, writes the new secrets through a
 * journal, saves, and answers with the settings it saved. Both handlers take the same mutex, so a
 * read waits for a change in progress.
 */
#include "localapi/LocalAPISettingsRoutes.hpp"

#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/keychain/SecretWriteJournal.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/settings/SettingsFileReadTexts.hpp"
#include "localapi/APIError.hpp"
#include "localapi/LocalAPIHandlers.hpp"

namespace corvane::localapi {

// `handlers` is kept as a reference and must outlive this object. The mapper gets its keychain
// store from it once, here.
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
        const auto stored = [&] {
            try {
                return store->loadForChange(*handlers_.loggingService());
            } catch (const SettingsReadError& error) {
                // Told as the dashboard tells it: the file's path and the system's text stay in
                // the log.
                throw APIError(409, "invalid_state", settingsNotSavedText(error.code()));
            }
        }();
        change = mapper_.applyGroupedSettingsPayload(body, stored);

        const auto application = body.find("application");
        // Only a switch from off to on asks for the permission: stored false and sent true. When
        // it is already on, or the body leaves it out, sends false or sends something other than a
        // boolean, nothing is asked.
        if (!stored.application.showNotifications && application != body.end() && application->is_object()) {
            const auto show = application->find("showNotifications");
            if (show != application->end() && show->is_boolean() && show->get<bool>())
                permissionService_->request(PermissionService::PermissionKind::notifications);
        }

        const auto& keychain = handlers_.keychainStore();
        SecretWriteJournal journal(*keychain);
        try {
            for (const auto& write : change.writes) journal.write(write.key, write.value);
            store->save(change.settings);
        } catch (...) {
            // Reached by a failed secret write as well as by a failed save; the error then goes on
            // unchanged.
            journal.rollback();
            throw;
        }
        journal.commit();
        // Until the save succeeded, the stored settings could still refer to these keys. The loop
        // stands outside the try, so an error here does not roll back the new secrets.
        for (const auto& key : change.deletions) keychain->remove(key);
    }
    return LocalAPIHandlers::jsonResponse(mapper_.settingsPayload(change.settings), request);
}

}  // namespace corvane::localapi
