#pragma once
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// Base of every typed error the system throws; what() is the English text where people see it.
class CorvaneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The error's own text, or `unknown` for something thrown that is not an exception.
inline std::string errorDescription(const std::exception_ptr& error,
                                    std::string_view unknown = "Unknown error") {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(unknown);
    }
}

}  // namespace corvane
