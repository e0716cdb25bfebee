/*
 * Connects the registry's interface to the tool's settings functions, provider and readiness
 * check, holding no state of its own.
 */
#include "transcription/FluidAudioSTTModule.hpp"

#include "transcription/FluidAudioSTTConfig.hpp"
#include "transcription/FluidAudioSTTDiagnostics.hpp"
#include "transcription/FluidAudioSTTProvider.hpp"

namespace corvane {

TranscriptionProviderConfiguration FluidAudioSTTModule::defaultConfiguration() const {
    return fluidAudioSTTProviderConfiguration();
}

TranscriptionProviderConfiguration FluidAudioSTTModule::normalize(
    TranscriptionProviderConfiguration configuration) const {
    return normalizeFluidAudioSTTConfiguration(std::move(configuration));
}

std::unique_ptr<TranscriptionProvider> FluidAudioSTTModule::makeProvider(
    const TranscriptionRuntimeContext&) const {
    // The context is not used: the provider reads its settings from the input of each
    // transcription.
    return std::make_unique<FluidAudioSTTProvider>();
}

std::unique_ptr<TranscriptionDiagnostics> FluidAudioSTTModule::makeDiagnostics(
    const TranscriptionDiagnosticsContext&) const {
    // Built without arguments, so the service falls back to the installed tool and the default
    // package folder.
    return std::make_unique<FluidAudioSTTDiagnostics>(FluidAudioSTTModelService());
}

}  // namespace corvane
