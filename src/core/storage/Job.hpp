#pragma once
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The statuses, stages and sources this build writes. Jobs keep them as open strings, so a
// value a later build writes still reads.
namespace JobStatus {
inline constexpr std::string_view recording = "recording";
inline constexpr std::string_view recorded = "recorded";
inline constexpr std::string_view processing = "processing";
inline constexpr std::string_view summarizing = "summarizing";
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view partialSuccess = "partial_success";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view skipped = "skipped";
}  // namespace JobStatus

namespace JobStage {
inline constexpr std::string_view recording = "recording";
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
}  // namespace JobStage

namespace JobSource {
inline constexpr std::string_view manual = "manual";
inline constexpr std::string_view calendar = "calendar";
inline constexpr std::string_view windowObserver = "window_observer";
}  // namespace JobSource

// The codes of a failed or partly finished job's error record.
namespace JobErrorCode {
inline constexpr std::string_view transcriptionFailed = "transcription_failed";
inline constexpr std::string_view mergeFailed = "merge_failed";
inline constexpr std::string_view finalizationFailed = "finalization_failed";
inline constexpr std::string_view pipelineFailed = "pipeline_failed";
inline constexpr std::string_view summaryAPIFailed = "summary_api_failed";
inline constexpr std::string_view recordingInterrupted = "recording_interrupted";
inline constexpr std::string_view artifactsMissing = "artifacts_missing";
inline constexpr std::string_view recoveryFailed = "recovery_failed";
}  // namespace JobErrorCode

// The record of one meeting's processing, from the start of its recording to its end. A
// plain value: a change is a new job saved in the old one's place. Status, stage and source
// are open strings so that a value this build does not know survives a round trip.
// The failure that stopped a job. Defined outside `Job`: a nested class with member
// initializers is not yet default-constructible inside its enclosing class for some compilers,
// which breaks `std::optional` of it there.
struct JobErrorState {
    std::string code;  // lower snake case, e.g. "transcription_failed"
    std::string message;
    std::optional<std::string> stage;
    bool retryable = false;

    bool operator==(const JobErrorState&) const = default;
};

struct Job {
    using ErrorState = JobErrorState;

    std::string id;
    std::string meetingId;
    std::string status;
    std::string stage;
    std::optional<int> progressPercent;
    std::string source;
    std::chrono::system_clock::time_point createdAt;
    std::chrono::system_clock::time_point updatedAt;
    std::optional<std::chrono::system_clock::time_point> completedAt;
    int retryCount = 0;
    std::optional<ErrorState> error;
    std::vector<std::string> warnings;

    // The job of a recording that has just started: id and meeting id alike, status and stage
    // "recording" since `createdAt`, no retries, errors or warnings yet.
    static Job newRecording(std::string id, std::string source,
                            std::chrono::system_clock::time_point createdAt);
    // The same job at `status` and `stage` from `now` on, with the progress they mean; every
    // other member is kept.
    Job movedTo(std::string_view status, std::string_view stage,
                std::chrono::system_clock::time_point now) const;

    // True for "completed", "partial_success", "failed", "cancelled" and "skipped", exactly.
    bool isTerminal() const;

    bool operator==(const Job&) const = default;
};

// JSON form of the jobs file: dates as "2025-03-02T13:05:09Z" (whole seconds), optional
// members left out when none. Reading throws JsonDecodeError on a missing required member
// or a member of the wrong type; null counts as missing.
void to_json(nlohmann::json& j, const Job::ErrorState& error);
void from_json(const nlohmann::json& j, Job::ErrorState& error);
void to_json(nlohmann::json& j, const Job& job);
void from_json(const nlohmann::json& j, Job& job);
// Appends the job as nlohmann::json's dump(2) writes to_json's object at that nesting depth,
// byte for byte, without building the object; false (and `out` partly written) when a text is
// not valid UTF-8, which only the JSON library's own error handling may write.
bool appendJobJSON(std::string& out, const Job& job, int depth);

}  // namespace corvane
