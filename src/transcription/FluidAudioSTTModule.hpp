#pragma once
// The registry entry of the stt tool: identity, default settings entry, normalization and
// the factories of its provider and readiness check.
#include "transcription/TranscriptionProviderModule.hpp"

namespace corvane {

class FluidAudioSTTModule : public TranscriptionProviderModule {
  public:
    TranscriptionProviderID id() const override { return TranscriptionProviderID::fluidAudioSTT; }
    std::string title() const override { return "FluidAudio STT"; }
    std::string systemImage() const override { return "waveform.and.person.filled"; }
    TranscriptionProviderConfiguration defaultConfiguration() const override;
    // The payload rewritten as exactly the normalized speaker settings; other keys dropped.
    TranscriptionProviderConfiguration normalize(
        TranscriptionProviderConfiguration configuration) const override;
    std::unique_ptr<TranscriptionProvider> makeProvider(
        const TranscriptionRuntimeContext& context) const override;
    std::unique_ptr<TranscriptionDiagnostics> makeDiagnostics(
        const TranscriptionDiagnosticsContext& context) const override;
};

}  // namespace corvane
