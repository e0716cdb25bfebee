#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// State of the microphone's voice processing (echo cancellation), as the dashboard shows it.
// `bypassed`: asked for, and left off because the microphone is made from the output the
// canceller would play into (a "virtual cable" over its monitor): it would cancel the microphone
// against itself, and PulseAudio hangs in that loop.
enum class EchoCancellationStatus { enabled, disabled, unknown, bypassed };

// The stored raw value ("enabled", "disabled", "unknown", "bypassed").
std::string_view rawValue(EchoCancellationStatus status);

// Exact, case-sensitive: any other text gives no value.
std::optional<EchoCancellationStatus> echoCancellationStatusFromRaw(std::string_view raw);

}  // namespace corvane
