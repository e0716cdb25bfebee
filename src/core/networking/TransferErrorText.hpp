#pragma once
#include <exception>
#include <optional>
#include <string>

namespace corvane {

// What a failed transfer (HTTPTransportError) tells the user, in the interface language: one
// sentence per reason, since the transfer library's own text is English and names its internals.
// None for any other error.
std::optional<std::string> localizedTransferErrorDescription(const std::exception_ptr& error);
// The same sentence in English, for the log and the local API.
std::optional<std::string> transferErrorDescription(const std::exception_ptr& error);

}  // namespace corvane
