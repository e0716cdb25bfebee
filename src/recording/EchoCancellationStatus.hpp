#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// State of the microphone's voice processing (echo cancellation), as the dashboard shows it.
enum class EchoCancellationStatus { enabled, disabled, unknown };

// The stored raw value ("enabled", "disabled", "unknown").
std::string_view rawValue(EchoCancellationStatus status);

// Exact, case-sensitive: any other text gives no value.
std::optional<EchoCancellationStatus> echoCancellationStatusFromRaw(std::string_view raw);

}  // namespace corvane
