#pragma once
// The speech-to-text engines the system knows, in a fixed order. Immutable; shared freely.
#include <map>
#include <memory>
#include <vector>

#include "transcription/TranscriptionProviderModule.hpp"

namespace corvane {

class TranscriptionProviderRegistry {
  public:
    using ModulePointer = std::shared_ptr<const TranscriptionProviderModule>;

    // Ids must be unique: the registry is only built from fixed lists.
    explicit TranscriptionProviderRegistry(std::vector<ModulePointer> modules);

    // The shared registry of the application: the stt tool's module alone.
    static const TranscriptionProviderRegistry& defaultRegistry();

    const std::vector<ModulePointer>& modules() const { return modules_; }
    // Throws TranscriptionError "Missing transcription provider <id>." when absent.
    const TranscriptionProviderModule& module(TranscriptionProviderID id) const;
    TranscriptionProviderConfiguration defaultConfiguration(TranscriptionProviderID id) const;
    // The module's normalization; unchanged when no module knows the provider.
    TranscriptionProviderConfiguration normalize(
        const TranscriptionProviderConfiguration& configuration) const;

  private:
    std::vector<ModulePointer> modules_;
    std::map<TranscriptionProviderID, ModulePointer> modulesByID_;
};

}  // namespace corvane
