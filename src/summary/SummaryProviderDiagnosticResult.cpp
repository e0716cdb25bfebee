/*
 * Names a diagnostic status for log lines.
 */
#include "summary/SummaryProviderDiagnosticResult.hpp"

namespace corvane {

std::string_view toString(SummaryProviderDiagnosticResult::Status status) {
    switch (status) {
        case SummaryProviderDiagnosticResult::Status::success:
            return "success";
        case SummaryProviderDiagnosticResult::Status::warning:
            return "warning";
        case SummaryProviderDiagnosticResult::Status::failure:
            // Failure shares the final return, so a value outside the enumerators also reads as
            // "failure".
            break;
    }
    return "failure";
}

}  // namespace corvane
