#pragma once
#include <string>
#include <string_view>

namespace corvane {

// The answer of a provider health check, shown to the user as it stands.
struct SummaryProviderDiagnosticResult {
    enum class Status { success, warning, failure };

    Status status = Status::failure;
    std::string message;

    bool operator==(const SummaryProviderDiagnosticResult&) const = default;
};

// "success", "warning" or "failure", as log lines write the status.
std::string_view toString(SummaryProviderDiagnosticResult::Status status);

}  // namespace corvane
