/*
 * Keeps secrets in a map, with one mutex guarding both the map and the failure setting, so each
 * call sees them in a consistent state.
 */
#include "core/keychain/InMemorySecretStore.hpp"

#include "core/keychain/KeychainStoreError.hpp"

namespace corvane {

void InMemorySecretStore::save(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Thrown before the map is touched, so a failed save leaves the key's old value in place.
    if (saveFailure_) throw KeychainStoreError::unhandledStatus(*saveFailure_);
    values_[key] = value;
}

std::optional<std::string> InMemorySecretStore::load(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (const auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void InMemorySecretStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

void InMemorySecretStore::failSavesWith(std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    // An empty status lets saves succeed again.
    saveFailure_ = status;
}

std::map<std::string, std::string> InMemorySecretStore::contents() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock and is a snapshot.
    return values_;
}

}  // namespace corvane
