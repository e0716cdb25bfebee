#include "pipeline/SummaryStage.hpp"

#include <algorithm>
#include <cmath>

#include "core/logging/LoggingService.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"

namespace corvane {

namespace {
constexpr std::string_view kComponent = "Pipeline";
}  // namespace

SummaryStage::SummaryStage(std::shared_ptr<SummarizationService> summarizationService,
                           std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                           const PipelineJobBookkeeping& bookkeeping)
    : summarizationService_(std::move(summarizationService)),
      appSettingsStore_(std::move(appSettingsStore)),
      bookkeeping_(bookkeeping) {}

std::int64_t SummaryStage::durationMinutes(const std::vector<TranscriptSegment>& segments) {
    double largest = 0;
    for (const auto& segment : segments) largest = std::max(largest, segment.endTime);
    if (!(largest > 0)) return 0;
    return static_cast<std::int64_t>(std::ceil(largest / 60.0));
}

SummaryStage::SummaryOutcome SummaryStage::summarize(const std::vector<TranscriptSegment>& /*segments*/,
                                                     const RecordingSession& session,
                                                     const PipelineJobGuard& /*guard*/) const {
    const AppSettings settings =
        MeetingFacts::effectiveSettings(session, *appSettingsStore_, bookkeeping_.logger());
    if (!settings.summary.enabled) {
        bookkeeping_.logger().log(
            "Automatic summary skipped for job " + session.jobId + ": summary is disabled.",
            LoggingService::LogLevel::info, kComponent);
        PipelineJobBookkeeping::appendToJobLog("ℹ️ Summary skipped: automatic summary is disabled.\n",
                                               session.paths.jobLogURL);
        return SummaryOutcome::skipped();
    }
    return SummaryOutcome::skipped();
}

}  // namespace corvane
