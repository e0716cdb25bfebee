#pragma once
#include <exception>
#include <string>

namespace corvane {

// What a failed calendar request tells the user, in the interface language. A transfer that
// failed reads as localizedTransferErrorDescription says; the calendar's own errors keep their
// text. A failure the fetch cache repeats is told as that failure. Logs keep errorDescription(),
// the English original.
std::string localizedCalDAVErrorDescription(const std::exception_ptr& error);

}  // namespace corvane
