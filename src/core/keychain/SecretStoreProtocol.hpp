#pragma once
#include <optional>
#include <string>

namespace corvane {

// The contract every service uses to keep a secret behind a reference key from the settings.
// save throws KeychainStoreError; load reads any failure as none; remove reports nothing.
class SecretStoreProtocol {
  public:
    virtual ~SecretStoreProtocol() = default;
    virtual void save(const std::string& key, const std::string& value) = 0;
    virtual std::optional<std::string> load(const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;
};

}  // namespace corvane
