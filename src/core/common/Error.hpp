#pragma once
#include <stdexcept>
#include <string>

namespace corvane {

// Base of every typed error the system throws; what() is the English text where people see it.
class CorvaneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvane
