#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/keychain/SecretStoreProtocol.hpp"

namespace corvane {

// Keeps each secret as an item of the desktop's Secret Service (GNOME Keyring, KWallet)
// through libsecret, with the attributes service = the application id and account = the
// key. Values already read or written in this process are answered from memory, so the
// secret service is asked once per key; a missing key is not remembered.
//
// Thread-safe. The cache lock is never held during a library call, so callers do not
// wait for each other's round trips to the secret service. Secrets stay in memory and in
// the secret service: nothing here logs them or writes them to a file.
class LibsecretSecretStore final : public SecretStoreProtocol {
  public:
    LibsecretSecretStore();
    ~LibsecretSecretStore() override;
    LibsecretSecretStore(const LibsecretSecretStore&) = delete;
    LibsecretSecretStore& operator=(const LibsecretSecretStore&) = delete;

    // Updates the items of the key when there are any (keeping their label and collection),
    // else adds one to the default collection. Throws KeychainStoreError.
    void save(const std::string& key, const std::string& value) override;
    std::optional<std::string> load(const std::string& key) override;
    void remove(const std::string& key) override;
    // Opens libsecret's shared connection and its encrypted session ahead of the first call,
    // so that call need not wait for it; reports nothing.
    void prewarm();

    const std::string& service() const { return service_; }

  private:
    const std::string service_;
    std::mutex cacheLock_;
    std::unordered_map<std::string, std::string> cache_;
};

}  // namespace corvane
