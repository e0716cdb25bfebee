#pragma once
#include <string_view>

namespace corvane {

// How far a job has come, in percent, from its stage and status.
namespace JobProgress {

// 100 for "cancelled", "completed" and "partial_success"; 0 for "failed"; otherwise the
// stage's share of the pipeline (0 for a stage it does not know).
int percent(std::string_view stage, std::string_view status);

}  // namespace JobProgress
}  // namespace corvane
