/*
 * Records each key's previous value before overwriting it, so that rollback can replay the list
 * backwards; nothing is undone unless rollback is called.
 */
#include "core/keychain/SecretWriteJournal.hpp"

#include <exception>

#include "core/keychain/SecretStoreProtocol.hpp"

namespace corvane {

void SecretWriteJournal::write(const std::string& key, const std::string& value) {
    overwritten_.emplace_back(key, keychain_.load(key));
    try {
        keychain_.save(key, value);
    } catch (...) {
        // The failed write drops its own entry, so a later rollback leaves this key alone unless
        // an earlier write recorded it.
        overwritten_.pop_back();
        throw;
    }
}

void SecretWriteJournal::rollback() {
    for (auto it = overwritten_.rbegin(); it != overwritten_.rend(); ++it) {
        try {
            if (it->second)
                keychain_.save(it->first, *it->second);
            else
                keychain_.remove(it->first);
        } catch (const std::exception&) {
            // The next key is still worth restoring.
        }
    }
    overwritten_.clear();
}

}  // namespace corvane
