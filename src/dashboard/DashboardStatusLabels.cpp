#include "dashboard/DashboardStatusLabels.hpp"

#include <array>
#include <utility>

#include "core/localization/Localized.hpp"
#include "core/storage/Job.hpp"

namespace corvane::DashboardStatusLabels {
namespace {

// The English text of each label is its key in the string tables.
constexpr std::array<std::pair<std::string_view, const char*>, 18> kLabels{{
    {JobStatus::recording, "Recording"},
    {JobStatus::recorded, "Recorded"},
    {JobStatus::processing, "Processing"},
    {JobStatus::completed, "Completed"},
    {"partial", "Partial"},
    {JobStatus::partialSuccess, "Partial"},
    {JobStatus::failed, "Failed"},
    {"interrupted", "Interrupted"},
    {JobErrorCode::recordingInterrupted, "Interrupted"},
    {JobStatus::cancelled, "Cancelled"},
    {JobStatus::skipped, "Skipped"},
    {JobStage::transcribingSystem, "Transcribing system audio"},
    {JobStage::transcribingMic, "Transcribing microphone"},
    {JobStage::mergingTranscripts, "Merging transcripts"},
    {JobStage::summarizing, "Summarizing"},
    {JobStage::convertingAudio, "Converting audio"},
    {JobStage::packaging, "Packaging"},
    // The stage of the application's own error, when no job runs.
    {"error", "Error"},
}};

}  // namespace

std::string label(std::string_view statusOrStage) {
    for (const auto& [key, english] : kLabels)
        if (key == statusOrStage) return localized(english);
    return std::string(statusOrStage);
}

bool isRecording(std::string_view status, std::string_view stage) {
    return status == JobStatus::recording || stage == JobStage::recording;
}

bool showsSeparateStatus(std::string_view status, std::string_view stage) {
    return status != stage;
}

std::string summaryText(std::string_view status, std::string_view stage,
                        const std::optional<std::string>& statusText) {
    std::string text = label(stage);
    if (showsSeparateStatus(status, stage)) text += " \u00B7 " + (statusText ? *statusText : label(status));
    return text;
}

}  // namespace corvane::DashboardStatusLabels
