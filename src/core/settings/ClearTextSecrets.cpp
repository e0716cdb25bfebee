/*
 * Both functions reach the secrets through forEachSecretPayload; one edits the caller's settings,
 * the other its own copy.
 */
#include "core/settings/ClearTextSecrets.hpp"

#include "core/common/SecureRandom.hpp"
#include "core/settings/SecretFields.hpp"

namespace corvane {

bool migrateClearTextSecrets(AppSettings& settings, SecretStoreProtocol& secretStore) {
    bool changed = false;
    forEachSecretPayload(settings, [&](ConfigurationPayload& payload, const SecretField& field) {
        const auto secret = secretText(payload, field);
        if (!secret) return;
        // An existing reference is reused, so the entry keeps pointing at the same place in the
        // store.
        const auto reference = secretReference(payload, field).value_or(makeLowercaseUUID());
        // Saving comes before blanking, so a throw here cannot lose the secret.
        secretStore.save(reference, *secret);
        blankSecretText(payload, field);
        setSecretReference(payload, field, reference);
        changed = true;
    });
    return changed;
}

AppSettings withoutClearTextSecrets(AppSettings settings) {
    forEachSecretPayload(settings, [](ConfigurationPayload& payload, const SecretField& field) {
        blankSecretText(payload, field);
    });
    return settings;
}

}  // namespace corvane
