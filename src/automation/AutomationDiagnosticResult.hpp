#pragma once
#include <string>

namespace corvane {

// The outcome of a source's configuration check, with a text for the user.
struct AutomationDiagnosticResult {
    enum class Status { success, failure };

    Status status = Status::success;
    std::string message;

    bool operator==(const AutomationDiagnosticResult&) const = default;
};

}  // namespace corvane
