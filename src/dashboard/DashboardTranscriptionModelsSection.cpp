/*
 * Runs the speech models' card: it looks up their status and downloads them, both off the GUI
 * thread. A status look is applied only if the section still exists and the generation is
 * unchanged. A download goes through runWhileBusy, which is handed the busy flag, the work and the
 * step that applies its outcome. stop drops the busy flag without ending the work.
 */
#include "dashboard/DashboardTranscriptionModelsSection.hpp"

#include "core/localization/Localized.hpp"

namespace corvane {

namespace {

// Carries the status whether or not the download worked; the error is set only when it threw.
struct DownloadOutcome {
    TranscriptionModelStatus status;
    std::optional<std::string> error;
};

}  // namespace

DashboardTranscriptionModelsSection::DashboardTranscriptionModelsSection(
    std::shared_ptr<const DashboardDependencies> dependencies, const std::uint64_t& generation)
    : DashboardSection(std::move(dependencies), generation) {
    // Filled in at construction so that the card can name the folder before the first status
    // arrives.
    transcriptionModelStatus_.modelsDirectoryURL = FluidAudioSTTModelService::modelsDirectoryURL();
}

void DashboardTranscriptionModelsSection::refreshTranscriptionModelStatus() {
    const std::uint64_t started = generation();
    // The status reads file metadata only, but still off the GUI thread.
    dashboard::runLoad(transcriptionModelStatus_,
                       [service = dependencies_->transcriptionModelService] { return service->status(); })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), started](TranscriptionModelStatus status) {
                  // Must come before isCurrent, which is a member and may not be called on a
                  // destroyed section.
                  if (!alive) return;
                  if (!isCurrent(started)) return;
                  transcriptionModelStatus_ = std::move(status);
                  emit changed();
              });
}

void DashboardTranscriptionModelsSection::downloadTranscriptionModels() {
    if (isDownloadingTranscriptionModels_) return;
    // Set before the work begins, replacing whatever the previous download left, such as its
    // error.
    transcriptionModelMessage_ = StatusLine::info(
        localized("Downloading and preparing transcription models. This can take several minutes."));
    // The worker captures the service and the logger, not the section, so it does not depend on
    // the section's lifetime.
    runWhileBusy(
        isDownloadingTranscriptionModels_, DownloadOutcome{},
        [service = dependencies_->transcriptionModelService, logger = dependencies_->loggingService] {
            logger->log("Starting transcription model download/warm-up.", LoggingService::LogLevel::info,
                        "Transcription");
            DownloadOutcome outcome;
            // A failed download must not skip the status look below, so it is caught here and
            // carried as text.
            try {
                service->downloadModels();
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            // Asked in both cases, since a failed attempt may still have changed what is in the
            // folder.
            outcome.status = service->status();
            if (outcome.error) {
                logger->log("Transcription model download/warm-up failed: " + *outcome.error,
                            LoggingService::LogLevel::error, "Transcription");
            } else {
                logger->log("Transcription model download/warm-up completed.", LoggingService::LogLevel::info,
                            "Transcription");
            }
            return outcome;
        },
        [this](DownloadOutcome outcome) {
            // Only the status and the message are set; the busy flag is left to runWhileBusy,
            // which was given it above.
            transcriptionModelStatus_ = std::move(outcome.status);
            transcriptionModelMessage_ = outcome.error
                                             ? StatusLine::error(*outcome.error)
                                             : StatusLine::info(localized("Transcription models are ready."));
        });
}

void DashboardTranscriptionModelsSection::stop() {
    // With no download shown there is nothing to change, so no signal is sent.
    if (!isDownloadingTranscriptionModels_) return;
    // Only the flag is dropped: the worker is not told to stop, and the message stays as it was.
    isDownloadingTranscriptionModels_ = false;
    emit changed();
}

}  // namespace corvane
