/*
 * Keeps the view model's picture of the speech models: their status, whether a download runs, and
 * the message about it. Both methods work on a worker through runLoad and apply the result back in
 * the view model's context, where a result from an earlier generation is dropped.
 */
#include "core/localization/Localized.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

namespace {

// What the download worker brings back: the status in either case, and an error only when the
// download threw.
struct DownloadOutcome {
    TranscriptionModelStatus status;
    std::optional<std::string> error;
};

}  // namespace

void DashboardViewModel::refreshTranscriptionModelStatus() {
    const std::uint64_t generation = generation_;
    // The status reads file metadata only, but still off the GUI thread.
    dashboard::runLoad(transcriptionModelStatus_, [service = dependencies_->transcriptionModelService] {
        return service->status();
    }).then(this, [this, generation](TranscriptionModelStatus status) {
        // The generation has moved on since the look began, so this status no longer belongs to
        // what is shown.
        if (!isCurrent(generation)) return;
        transcriptionModelStatus_ = std::move(status);
        emit modelChanged();
    });
}

void DashboardViewModel::downloadTranscriptionModels() {
    if (isDownloadingTranscriptionModels_) return;
    // Set before the work is queued, so a second call returns at the guard above instead of
    // starting another download.
    isDownloadingTranscriptionModels_ = true;
    transcriptionModelMessage_ =
        localized("Downloading and preparing transcription models. This can take several minutes.");
    transcriptionModelMessageIsError_ = false;
    emit modelChanged();

    const std::uint64_t generation = generation_;
    dashboard::runLoad(DownloadOutcome{}, [service = dependencies_->transcriptionModelService,
                                           logger = dependencies_->loggingService] {
        logger->log("Starting transcription model download/warm-up.", LoggingService::LogLevel::info,
                    "Transcription");
        DownloadOutcome outcome;
        // Only the download is guarded, so its failure becomes part of the outcome and the steps
        // after it still run.
        try {
            service->downloadModels();
        } catch (const std::exception& error) {
            outcome.error = error.what();
        }
        // Read after a failure as well, so the view shows what the folder holds now and not the
        // status from before the attempt.
        outcome.status = service->status();
        if (outcome.error) {
            logger->log("Transcription model download/warm-up failed: " + *outcome.error,
                        LoggingService::LogLevel::error, "Transcription");
        } else {
            logger->log("Transcription model download/warm-up completed.", LoggingService::LogLevel::info,
                        "Transcription");
        }
        return outcome;
    }).then(this, [this, generation](DownloadOutcome outcome) {
        if (!isCurrent(generation)) return;
        transcriptionModelStatus_ = std::move(outcome.status);
        isDownloadingTranscriptionModels_ = false;
        transcriptionModelMessage_ =
            outcome.error ? *outcome.error : localized("Transcription models are ready.");
        // Judged by the presence of an error and not by its text, so an exception with an empty
        // message still counts as a failure.
        transcriptionModelMessageIsError_ = outcome.error.has_value();
        emit modelChanged();
    });
}

}  // namespace corvane
