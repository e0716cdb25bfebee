/*
 * Reports a command-line tool that could not be found, keeping its name apart from the message.
 */
#pragma once
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

class CLINotFoundError : public CorvaneError {
  public:
    // The base is initialised first, so the message copies the name before it is moved.
    explicit CLINotFoundError(std::string binaryName)
        : CorvaneError("CLI binary '" + binaryName + "' was not found."),
          binaryName_(std::move(binaryName)) {}
    const std::string& binaryName() const { return binaryName_; }

  private:
    std::string binaryName_;
};

}  // namespace corvane
