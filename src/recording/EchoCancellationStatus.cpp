/*
 * Translates the echo cancellation status to its stored text and back through one table, which
 * keeps both directions in step.
 */
#include "recording/EchoCancellationStatus.hpp"

#include <array>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<std::pair<EchoCancellationStatus, std::string_view>, 4> kRawValues{{
    {EchoCancellationStatus::enabled, "enabled"},
    {EchoCancellationStatus::disabled, "disabled"},
    {EchoCancellationStatus::unknown, "unknown"},
    {EchoCancellationStatus::bypassed, "bypassed"},
}};

}  // namespace

std::string_view rawValue(EchoCancellationStatus status) {
    for (const auto& [value, raw] : kRawValues) {
        if (value == status) return raw;
    }
    // Reached only by a status the table lacks, so a new enumerator needs its own row and a larger
    // array size.
    return "unknown";
}

std::optional<EchoCancellationStatus> echoCancellationStatusFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kRawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

}  // namespace corvane
