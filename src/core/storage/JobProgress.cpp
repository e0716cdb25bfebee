/*
 * Maps a job's status and stage to a percentage, letting the status decide first and looking the
 * stage up in a table otherwise.
 */
#include "core/storage/JobProgress.hpp"

#include <array>
#include <utility>

#include "core/storage/Job.hpp"

namespace corvane::JobProgress {
namespace {

// The stages "partial_success" and "cancelled" have no entry; alone they give 0.
constexpr std::array<std::pair<std::string_view, int>, 9> kStagePercents{{
    {JobStage::recording, 0},
    {JobStage::recorded, 20},
    {JobStage::transcribingSystem, 20},
    {JobStage::transcribingMic, 40},
    {JobStage::mergingTranscripts, 55},
    {JobStage::summarizing, 60},
    {JobStage::convertingAudio, 85},
    {JobStage::packaging, 92},
    {JobStage::completed, 100},
}};

}  // namespace

int percent(std::string_view stage, std::string_view status) {
    if (status == JobStatus::cancelled || status == JobStatus::completed ||
        status == JobStatus::partialSuccess)
        return 100;
    // Comes before the table, or a job that failed while packaging would show 92.
    if (status == JobStatus::failed) return 0;
    for (const auto& [name, value] : kStagePercents)
        if (name == stage) return value;
    return 0;
}

}  // namespace corvane::JobProgress
