#include "dashboard/DashboardStatusLabels.hpp"

#include <array>
#include <utility>

#include "core/localization/Localized.hpp"
#include "core/storage/Job.hpp"
#include "dashboard/CurrentActivity.hpp"

namespace corvane::DashboardStatusLabels {
namespace {

// Marks a label kept in the table below, so that the translations check
// (scripts/check-translations.sh) holds it to an entry in every string table.
constexpr const char* translatable(const char* english) {
    return english;
}

// The English text of each label is its key in the string tables.
constexpr std::array<std::pair<std::string_view, const char*>, 22> kLabels{{
    {JobStatus::recording, translatable("Recording")},
    {JobStatus::recorded, translatable("Recorded")},
    {JobStatus::processing, translatable("Processing")},
    {JobStatus::completed, translatable("Completed")},
    {"partial", translatable("Partial")},
    {JobStatus::partialSuccess, translatable("Partial")},
    {JobStatus::failed, translatable("Failed")},
    {"interrupted", translatable("Interrupted")},
    {JobErrorCode::recordingInterrupted, translatable("Interrupted")},
    {JobStatus::cancelled, translatable("Cancelled")},
    {JobStatus::skipped, translatable("Skipped")},
    {JobStage::transcribingSystem, translatable("Transcribing system audio")},
    {JobStage::transcribingMic, translatable("Transcribing microphone")},
    {JobStage::mergingTranscripts, translatable("Merging transcripts")},
    {JobStage::summarizing, translatable("Summarizing")},
    {JobStage::convertingAudio, translatable("Converting audio")},
    {JobStage::packaging, translatable("Packaging")},
    // The application's own state, when no job runs: its stage, and its status capitalised.
    {"error", translatable("Error")},
    {"Recording", translatable("Recording")},
    {"Processing", translatable("Processing")},
    {"Error", translatable("Error")},
    // A start whose recorder has not started yet.
    {CurrentActivity::startingStage, translatable("Starting recording")},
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
