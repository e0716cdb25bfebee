#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "pipeline/PipelineJobGuard.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "recording/RecordingSession.hpp"
#include "summary/SummaryMetadata.hpp"
#include "transcription/TranscriptSegment.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class PipelineJobBookkeeping;
class SummarizationService;

// The step between the merged transcript and finalization: skips when summaries are off, keeps
// a "summary.md" a provider already wrote, else has the summarization service write it; when
// no summary can be had, writes a fallback "summary.md" holding the transcript and ends the job
// as a partial success. Never
// throws, except CancellationError for a cancelled job (which then writes nothing).
class SummaryStage {
  public:
    using SummaryOutcome = PipelineOrchestrator::SummaryOutcome;

    SummaryStage(std::shared_ptr<SummarizationService> summarizationService,
                 std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                 const PipelineJobBookkeeping& bookkeeping,
                 PipelineOrchestrator::SessionCallback summarySkippedOnDefaults = {});

    SummaryOutcome summarize(const std::vector<TranscriptSegment>& segments, const RecordingSession& session,
                             const PipelineJobGuard& guard) const;

    // Whole minutes up to the last segment's end (61 s gives 2); 0 without segments.
    static std::int64_t durationMinutes(const std::vector<TranscriptSegment>& segments);

    // The meeting's summary.md unless it is missing, unreadable or a fallback.
    static std::optional<std::string> providerSummary(const RecordingSession& session);

  private:
    // What the fallback file and record are made of, gathered before the provider call.
    struct FallbackFacts {
        const AppSettings& settings;
        const std::string& transcript;
        std::chrono::system_clock::time_point summaryDate;
        std::int64_t durationMinutes;
        std::int64_t speakers;
        const SummaryMetadata& metadata;
        bool includeFooter;
    };

    SummaryOutcome fallback(const std::exception& error, const RecordingSession& session,
                            const FallbackFacts& facts, const PipelineJobGuard& guard) const;

    std::shared_ptr<SummarizationService> summarizationService_;
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    const PipelineJobBookkeeping& bookkeeping_;
    PipelineOrchestrator::SessionCallback summarySkippedOnDefaults_;
};

}  // namespace corvane
