#pragma once
// What the providers' typed payloads share: the prompt rule, and changing one member while the
// rest of the payload is read and written whole.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

// The stored prompt (untrimmed) unless it is absent or blank, else `defaultPrompt`.
std::string effectivePrompt(const std::optional<std::string>& prompt, std::string_view defaultPrompt);

// Sets one member of the entry's typed payload through the provider's own read and write,
// so the write's side effects (the provider kind) stay the provider's.
template <auto Read, auto Write, typename Config, typename Value>
void setConfigField(SummaryProviderConfiguration& entry, Value Config::*member, Value value) {
    Config config = Read(entry);
    config.*member = std::move(value);
    Write(entry, config);
}

}  // namespace corvane
