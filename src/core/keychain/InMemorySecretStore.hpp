#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/keychain/SecretStoreProtocol.hpp"

namespace corvane {

// A secret store that lives only in this object, for tests of the services that keep
// secrets. It can be told to fail saves, to exercise their error paths.
class InMemorySecretStore final : public SecretStoreProtocol {
  public:
    void save(const std::string& key, const std::string& value) override;
    std::optional<std::string> load(const std::string& key) override;
    void remove(const std::string& key) override;

    // While set, every save throws KeychainStoreError::unhandledStatus with this status.
    void failSavesWith(std::optional<std::int32_t> status);
    std::map<std::string, std::string> contents() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::optional<std::int32_t> saveFailure_;
};

}  // namespace corvane
