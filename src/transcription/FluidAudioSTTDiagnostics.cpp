/*
 * Turns the model service's file check into a result for the user: success when no required file
 * is missing, otherwise a failure that names the missing files and, where the speech package lacks
 * them too, the package to install.
 */
#include "transcription/FluidAudioSTTDiagnostics.hpp"

#include "core/localization/Localized.hpp"

namespace corvane {

// Both parameters are ignored, so the answer depends only on the files on disk.
TranscriptionDiagnosticResult FluidAudioSTTDiagnostics::diagnose(const TranscriptionProviderConfiguration&,
                                                                 const AppSettings&) {
    const auto status = modelService_.status();
    if (status.isInstalled) {
        return {TranscriptionDiagnosticResult::Status::success, localized("Transcription models are ready.")};
    }
    std::string message = "Missing FluidAudio model files: ";
    for (std::size_t i = 0; i < status.missingRelativePaths.size(); ++i) {
        if (i > 0) message += ", ";
        message += status.missingRelativePaths[i];
    }
    // The tool could not put them in place either.
    if (!status.unavailableRelativePaths.empty()) message += "; install the pocketsphinx-en-us package";
    return {TranscriptionDiagnosticResult::Status::failure, message};
}

}  // namespace corvane
