#pragma once
// Runs one track through the configured speech-to-text engine: picks the module, builds a
// fresh provider and hands back its result. Holds only immutable state, so any number of
// jobs may transcribe through it at once.
#include <optional>

#include "transcription/TranscriptionProviderRegistry.hpp"

namespace corvane {

class TranscriptionService {
  public:
    explicit TranscriptionService(
        TranscriptionProviderRegistry providerRegistry = TranscriptionProviderRegistry::defaultRegistry());

    // Without a configuration, the settings' active provider entry selects the engine; the
    // engine reads its own settings from the input. Failures pass through unchanged.
    TranscriptionResult transcribe(
        const TranscriptionInput& input,
        const std::optional<TranscriptionProviderConfiguration>& configuration = std::nullopt) const;

    const TranscriptionProviderRegistry& providerRegistry() const { return providerRegistry_; }

  private:
    TranscriptionProviderRegistry providerRegistry_;
    TranscriptionRuntimeContext providerContext_;
};

}  // namespace corvane
