#pragma once
#include <string_view>

#include "core/storage/Job.hpp"

namespace corvane {

// The stages a job record stores while the pipeline works on it are the job's own
// (`JobStage`); they are compared exactly, case included, because start-up recovery hands
// them back to the orchestrator. The shell still names them through this alias.
namespace PipelineStage = JobStage;

// The brief-ready notification, always in these words whatever the interface language.
namespace PipelineNotification {
inline constexpr std::string_view summaryReadyCategory = "summary_ready";
inline constexpr std::string_view title = "Corvane";
inline constexpr std::string_view body = "Ваш бриф готов";
}  // namespace PipelineNotification

}  // namespace corvane
