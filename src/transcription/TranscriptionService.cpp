/*
 * Turns a transcription request into one provider call: the given or active configuration names
 * the module, and the module builds the provider.
 */
#include "transcription/TranscriptionService.hpp"

namespace corvane {

TranscriptionService::TranscriptionService(TranscriptionProviderRegistry providerRegistry)
    : providerRegistry_(std::move(providerRegistry)) {}

TranscriptionResult TranscriptionService::transcribe(
    const TranscriptionInput& input,
    const std::optional<TranscriptionProviderConfiguration>& configuration) const {
    const auto chosen =
        configuration ? *configuration : input.settings.transcription.activeProviderConfiguration();
    // The provider lives for this call only. An unknown id throws here, before any engine work.
    const auto provider = providerRegistry_.module(chosen.provider).makeProvider(providerContext_);
    return provider->transcribe(input);
}

}  // namespace corvane
