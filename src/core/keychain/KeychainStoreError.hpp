#pragma once
#include <cstdint>
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// Why a secret could not be saved. It never holds the secret or the secret service's own
// message, only the failing library's error domain and code.
class KeychainStoreError : public CorvaneError {
  public:
    enum class Kind { unhandledStatus, invalidValueEncoding };

    // `domain` names the library's error domain, for the log only.
    static KeychainStoreError unhandledStatus(std::int32_t status, std::string domain = {});
    static KeychainStoreError invalidValueEncoding();

    Kind kind() const { return kind_; }
    // The library's error code; 0 for invalidValueEncoding.
    std::int32_t status() const { return status_; }
    const std::string& domain() const { return domain_; }

  private:
    KeychainStoreError(Kind kind, std::int32_t status, std::string domain, const std::string& description);

    Kind kind_;
    std::int32_t status_;
    std::string domain_;
};

}  // namespace corvane
