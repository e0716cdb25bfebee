#pragma once
#include <string_view>

namespace corvane {

// The stage names a job record stores while the pipeline works on it; they are compared
// exactly, case included, because start-up recovery hands them back to the orchestrator.
namespace PipelineStage {
inline constexpr std::string_view recorded = "recorded";
inline constexpr std::string_view transcribingSystem = "transcribing_system";
inline constexpr std::string_view transcribingMic = "transcribing_mic";
inline constexpr std::string_view mergingTranscripts = "merging_transcripts";
inline constexpr std::string_view summarizing = "summarizing";
inline constexpr std::string_view convertingAudio = "converting_audio";
inline constexpr std::string_view packaging = "packaging";
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view partialSuccess = "partial_success";
inline constexpr std::string_view cancelled = "cancelled";
}  // namespace PipelineStage

// The statuses the pipeline writes.
namespace PipelineJobStatus {
inline constexpr std::string_view processing = "processing";
inline constexpr std::string_view summarizing = "summarizing";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view partialSuccess = "partial_success";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view completed = "completed";
}  // namespace PipelineJobStatus

// The codes of a failed or partly finished job's error record.
namespace PipelineErrorCode {
inline constexpr std::string_view transcriptionFailed = "transcription_failed";
inline constexpr std::string_view mergeFailed = "merge_failed";
inline constexpr std::string_view finalizationFailed = "finalization_failed";
inline constexpr std::string_view pipelineFailed = "pipeline_failed";
inline constexpr std::string_view summaryAPIFailed = "summary_api_failed";
}  // namespace PipelineErrorCode

// The brief-ready notification, always in these words whatever the interface language.
namespace PipelineNotification {
inline constexpr std::string_view summaryReadyCategory = "summary_ready";
inline constexpr std::string_view title = "Corvane";
inline constexpr std::string_view body = "Ваш бриф готов";
}  // namespace PipelineNotification

}  // namespace corvane
