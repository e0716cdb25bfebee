/*
 * Produces the meeting's summary.md, or a draft holding the transcript when no summary can be had.
 * summarize() first settles the cases that need no provider, then records the stage, builds the
 * input, asks the service and writes the answer through the job's guard. A failure of the call or
 * of the write goes to fallback(), which keeps a summary already on disk or else writes the draft
 * and closes the job's record as a partial success. Ready and skipped results leave that closing
 * to the caller; a cancel leaves as an exception, not as an outcome.
 */
#include "pipeline/SummaryStage.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/common/AtomicFile.hpp"
#include "core/common/CancellationError.hpp"
#include "core/common/DecimalFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"
#include "pipeline/SummaryMetadataAssembly.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryMarkdown.hpp"
#include "transcription/TranscriptMergeService.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kComponent = "Pipeline";
}  // namespace

SummaryStage::SummaryStage(std::shared_ptr<SummarizationService> summarizationService,
                           std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                           const PipelineJobBookkeeping& bookkeeping,
                           PipelineOrchestrator::SessionCallback summarySkippedOnDefaults)
    : summarizationService_(std::move(summarizationService)),
      appSettingsStore_(std::move(appSettingsStore)),
      bookkeeping_(bookkeeping),
      summarySkippedOnDefaults_(std::move(summarySkippedOnDefaults)) {}

// Takes the latest end time over all segments, so their order does not matter, and rounds up to
// whole minutes: 60.0 seconds gives 1, 61.0 gives 2. No segments, or no end time above zero, gives
// 0.
std::int64_t SummaryStage::durationMinutes(const std::vector<TranscriptSegment>& segments) {
    double largest = 0;
    for (const auto& segment : segments) largest = std::max(largest, segment.endTime);
    if (!(largest > 0)) return 0;
    return static_cast<std::int64_t>(std::ceil(largest / 60.0));
}

SummaryStage::SummaryOutcome SummaryStage::summarize(const std::vector<TranscriptSegment>& segments,
                                                     const RecordingSession& session,
                                                     const PipelineJobGuard& guard) const {
    auto& log = bookkeeping_.logger();
    const AppSettings settings = MeetingFacts::effectiveSettings(session, *appSettingsStore_, log);
    if (!settings.summary.enabled) {
        // Not the user's choice when nothing could be read since the start: the defaults said it.
        const auto problem = appSettingsStore_->readProblem();
        // A problem with an earlier good read behind it does not count here: the settings then in
        // force came from the user, so the job is logged as plainly disabled below.
        if (problem && !problem->lastReadAt) {
            log.log("Automatic summary skipped for job " + session.jobId +
                        ": the settings file cannot be read, and the default settings have it off.",
                    LoggingService::LogLevel::info, kComponent);
            PipelineJobBookkeeping::appendToJobLog(
                "ℹ️ Summary skipped: settings.json could not be read, so the default settings were in "
                "use.\n",
                session.paths.jobLogURL);
            if (summarySkippedOnDefaults_) summarySkippedOnDefaults_(session);
            return SummaryOutcome::skipped();
        }
        log.log("Automatic summary skipped for job " + session.jobId + ": summary is disabled.",
                LoggingService::LogLevel::info, kComponent);
        PipelineJobBookkeeping::appendToJobLog("ℹ️ Summary skipped: automatic summary is disabled.\n",
                                               session.paths.jobLogURL);
        return SummaryOutcome::skipped();
    }

    // A resumed job may find its summary finished by the run before. Looking for it ahead of the
    // upsert spares a second provider call and leaves the record's stage as it is. A disabled
    // summary has already returned above, even if such a file exists.
    if (auto written = providerSummary(session)) {
        log.log("Summary of job " + session.jobId + " was already written; the provider is not asked again.",
                LoggingService::LogLevel::info, kComponent);
        PipelineJobBookkeeping::appendToJobLog("ℹ️ Summary kept: it was written before.\n",
                                               session.paths.jobLogURL);
        return SummaryOutcome::ready(std::move(*written));
    }

    // Stored before the provider is asked, so a job interrupted during the call resumes at this
    // stage.
    bookkeeping_.upsertJob(session, JobStatus::summarizing, JobStage::summarizing, guard);
    log.log("Starting summarization for job " + session.jobId, LoggingService::LogLevel::info, kComponent);
    PipelineJobBookkeeping::appendToJobLog("--- summarizing ---\n", session.paths.jobLogURL);

    const fs::path& folder = session.paths.folderURL;
    const fs::path transcriptURL = folder / TranscriptMergeService::plainTextFileName;
    std::string transcript;
    try {
        // A transcript file that is absent or cannot be read counts as empty text; the provider is
        // still asked, with the metadata as the rest of its input.
        transcript = readFileIfExists(transcriptURL).value_or(std::string());
    } catch (const std::exception&) {
        transcript.clear();
    }
    const std::int64_t minutes = durationMinutes(segments);
    std::set<std::string> speakerLabels;
    for (const auto& segment : segments) speakerLabels.insert(segment.speaker);
    const auto speakers = static_cast<std::int64_t>(speakerLabels.size());
    // Taken once, before the call, so that the summary, the draft and the partial-success record
    // carry the same time however long the provider takes.
    const auto summaryDate = std::chrono::system_clock::now();
    const SummaryMetadata metadata = SummaryMetadataAssembly::summaryMetadata(settings, session, segments);
    const std::string input = summarizationService_->summarizationInput(transcript, metadata);
    const bool includeFooter = !settings.application.disableSummaryFooter;
    const FallbackFacts facts{settings, transcript, summaryDate, minutes, speakers, metadata, includeFooter};

    // Times the provider call alone, without the write that follows; the steady clock keeps a
    // change of the system time out of the figure.
    const auto started = std::chrono::steady_clock::now();
    SummarizationResult result;
    try {
        result = summarizationService_->summarizeWithMetadata(input, settings, folder, transcriptURL,
                                                              guard.stopToken());
    } catch (const std::exception& error) {
        // A stop requested during the call may also surface here as an error. That is why
        // fallback() checks for a cancel before it touches the folder or the record.
        return fallback(error, session, facts, guard);
    } catch (...) {
        return fallback(CorvaneError("Unknown summarization error."), session, facts, guard);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    try {
        // Files in the job folder are written through the guard, so that a cancelled job's worker
        // does not put them back after the cancel has deleted them.
        guard.write([&] {
            summarizationService_->writeSummary(result.summary, folder, summaryDate, minutes, speakers,
                                                result.provider.model, result.provider, metadata,
                                                std::nullopt, std::nullopt, std::nullopt, includeFooter);
        });
    } catch (const CancellationError&) {
        // A cancel passes straight to the caller instead of being handled as a failed write, which
        // would end in a draft.
        throw;
    } catch (const std::exception& error) {
        // The provider did answer, but its text could not be stored. If summary.md is nevertheless
        // there and is no draft, fallback() returns that file as ready.
        return fallback(error, session, facts, guard);
    }

    // Lengths are in graphemes, not bytes: a Cyrillic letter takes two bytes in UTF-8 but counts
    // as 1. These lines are reached only after the write succeeded.
    const std::string stats = ", model=" + result.provider.model +
                              ", transcript_chars=" + std::to_string(Unicode::graphemeCount(transcript)) +
                              ", summary_input_chars=" + std::to_string(Unicode::graphemeCount(input)) +
                              ", metadata_calendar=" + (metadata.calendar ? "present" : "missing") +
                              ", summary_chars=" + std::to_string(Unicode::graphemeCount(result.summary)) +
                              ", elapsed_sec=" + fixedDecimal(elapsed.count(), 1);
    const std::string provider(toString(result.provider.type));
    log.log("Summary completed for job " + session.jobId + ": provider=" + provider + stats,
            LoggingService::LogLevel::info, kComponent);
    PipelineJobBookkeeping::appendToJobLog(
        "✅ Summary: " + folder.string() + "/summary.md\nSummary stats: provider=" + provider + stats + "\n",
        session.paths.jobLogURL);
    return SummaryOutcome::ready(result.summary);
}

// Returns the text of summary.md only when it is a real summary. A missing file, an unreadable one
// and a draft from fallback() all give nothing, so a job that runs this stage again after a draft
// asks the provider anew.
std::optional<std::string> SummaryStage::providerSummary(const RecordingSession& session) {
    std::optional<std::string> text;
    try {
        text = readFileIfExists(session.paths.folderURL / SummaryMarkdown::fileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text || SummaryMarkdown::isFallback(*text)) return std::nullopt;
    return text;
}

// Works in a fixed order: cancel check, search for an existing summary, draft, job record, then
// notification and state. The first two can end it early, and in both cases the record is left
// untouched here.
SummaryStage::SummaryOutcome SummaryStage::fallback(const std::exception& error,
                                                    const RecordingSession& session,
                                                    const FallbackFacts& facts,
                                                    const PipelineJobGuard& guard) const {
    // A cancel ended the provider call: the folder is cleaned and the record is "cancelled".
    guard.checkCancelled();
    // What a provider wrote is never replaced by the transcript.
    if (auto written = providerSummary(session)) {
        bookkeeping_.logger().log("Summary of job " + session.jobId + " kept: " + error.what(),
                                  LoggingService::LogLevel::warn, kComponent);
        return SummaryOutcome::ready(std::move(*written));
    }
    const SummarySettings& summary = facts.settings.summary;
    std::string providers;
    for (const auto& configuration : summary.enabledProviders()) {
        if (!providers.empty()) providers += ",";
        providers += toString(configuration.provider);
    }
    // The message goes into the job's error state and both logs. At least one attempt is shown: a
    // retry count of 0 reads as attempts=1, and 3 as attempts=3.
    const std::string message = std::string(error.what()) + ", providers=" + providers +
                                ", timeout_sec=" + std::to_string(summary.timeoutSec) +
                                ", attempts=" + std::to_string(std::max<std::int64_t>(1, summary.retryCount));
    // The draft carries the whole transcript, so the user still has the meeting's text in the
    // usual place. It is written with an empty model name and no provider, as none produced it.
    const std::string text =
        "## Summary\nЧерновик - summary недоступен\n\n## Transcript\n" + facts.transcript;
    try {
        guard.write([&] {
            summarizationService_->writeSummary(
                text, session.paths.folderURL, facts.summaryDate, facts.durationMinutes, facts.speakers, "",
                std::nullopt, facts.metadata, std::nullopt, std::string(JobStage::partialSuccess),
                std::string(JobErrorCode::summaryAPIFailed), facts.includeFooter);
        });
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& writeError) {
        // A draft that cannot be written is only logged. The steps below still run, so the job
        // reaches its partial-success end with the provider's error rather than this one.
        bookkeeping_.logger().log(
            "Could not write the fallback summary for job " + session.jobId + ": " + writeError.what(),
            LoggingService::LogLevel::warn, kComponent);
    }
    // The error state names the summarizing stage, while the record itself moves on to
    // partialSuccess.
    const Job::ErrorState state{std::string(JobErrorCode::summaryAPIFailed), message,
                                std::string(JobStage::summarizing), false};
    // Saved before the idle state is reported: a listener that then asks whether jobs are
    // unfinished must not count this one.
    bookkeeping_.saveUpdatedJob(session, JobStatus::partialSuccess, JobStage::partialSuccess,
                                facts.summaryDate, state, guard);
    bookkeeping_.logger().log("Summary fallback created for job " + session.jobId + ": " + message,
                              LoggingService::LogLevel::warn, kComponent);
    PipelineJobBookkeeping::appendToJobLog("WARN: Summary unavailable: " + message + "\n",
                                           session.paths.jobLogURL);
    // The user is notified for a draft too. Only this path notifies and reports idle from within
    // the stage; the ready and skipped ones return without either.
    bookkeeping_.notifySummaryReady();
    bookkeeping_.reportState(AppState::idle);
    return SummaryOutcome::fallback();
}

}  // namespace corvane
