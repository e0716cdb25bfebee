#pragma once
// The stt tool's readiness: ready when every required model file is in place.
#include "transcription/FluidAudioSTTModelService.hpp"
#include "transcription/TranscriptionDiagnostics.hpp"

namespace corvane {

class FluidAudioSTTDiagnostics : public TranscriptionDiagnostics {
  public:
    explicit FluidAudioSTTDiagnostics(FluidAudioSTTModelService modelService)
        : modelService_(std::move(modelService)) {}

    TranscriptionDiagnosticResult diagnose(const TranscriptionProviderConfiguration& configuration,
                                           const AppSettings& settings) override;

  private:
    FluidAudioSTTModelService modelService_;
};

}  // namespace corvane
