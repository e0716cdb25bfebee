#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace corvane::localapi {

// The error that carries a whole HTTP answer of the local API.
class APIError : public std::runtime_error {
  public:
    APIError(int status, std::string code, std::string message,
             nlohmann::json details = nlohmann::json::object())
        : std::runtime_error(message),
          status(status),
          code(std::move(code)),
          message(std::move(message)),
          details(std::move(details)) {}

    int status;
    std::string code;
    std::string message;
    nlohmann::json details;
};

}  // namespace corvane::localapi
