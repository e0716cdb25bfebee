#pragma once
// The registry entry of one speech-to-text engine: its identity, its default settings entry,
// and factories for its provider and its readiness check.
#include <memory>
#include <string>

#include "core/settings/TranscriptionProviderConfiguration.hpp"
#include "transcription/TranscriptionDiagnostics.hpp"
#include "transcription/TranscriptionProvider.hpp"

namespace corvane {

class TranscriptionProviderModule {
  public:
    virtual ~TranscriptionProviderModule() = default;
    virtual TranscriptionProviderID id() const = 0;
    virtual std::string title() const = 0;
    // The name of the symbol shown beside the title; the interface maps it to an icon.
    virtual std::string systemImage() const = 0;
    virtual TranscriptionProviderConfiguration defaultConfiguration() const = 0;
    virtual TranscriptionProviderConfiguration normalize(
        TranscriptionProviderConfiguration configuration) const {
        return configuration;
    }
    virtual std::unique_ptr<TranscriptionProvider> makeProvider(
        const TranscriptionRuntimeContext& context) const = 0;
    virtual std::unique_ptr<TranscriptionDiagnostics> makeDiagnostics(
        const TranscriptionDiagnosticsContext& context) const = 0;
};

}  // namespace corvane
