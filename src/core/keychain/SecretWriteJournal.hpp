#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class SecretStoreProtocol;

// Secrets written ahead of a settings save, with what each key held before, so that a save
// that fails can put the keychain back as it was and no setting ends up pointing at a secret
// the settings never agreed to.
class SecretWriteJournal {
  public:
    explicit SecretWriteJournal(SecretStoreProtocol& keychain) : keychain_(keychain) {}
    SecretWriteJournal(const SecretWriteJournal&) = delete;
    SecretWriteJournal& operator=(const SecretWriteJournal&) = delete;

    // Writes the value under the key, remembering the old one; throws the store's error, and
    // then this write left nothing behind.
    void write(const std::string& key, const std::string& value);
    // Puts back every key written since the last commit, newest first, so a key written twice
    // ends with the value it had before; a key that held nothing is removed.
    void rollback();
    // The settings now point at the written values: forget the old ones.
    void commit() { overwritten_.clear(); }
    bool empty() const { return overwritten_.empty(); }

  private:
    SecretStoreProtocol& keychain_;
    std::vector<std::pair<std::string, std::optional<std::string>>> overwritten_;
};

}  // namespace corvane
