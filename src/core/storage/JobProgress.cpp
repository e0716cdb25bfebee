#include "core/storage/JobProgress.hpp"

#include <array>
#include <utility>

namespace corvane::JobProgress {
namespace {

constexpr std::array<std::pair<std::string_view, int>, 9> kStagePercents{{
    {"recording", 0},
    {"recorded", 20},
    {"transcribing_system", 20},
    {"transcribing_mic", 40},
    {"merging_transcripts", 55},
    {"summarizing", 60},
    {"converting_audio", 85},
    {"packaging", 92},
    {"completed", 100},
}};

}  // namespace

int percent(std::string_view stage, std::string_view status) {
    if (status == "cancelled" || status == "completed" || status == "partial_success") return 100;
    if (status == "failed") return 0;
    for (const auto& [name, value] : kStagePercents)
        if (name == stage) return value;
    return 0;
}

}  // namespace corvane::JobProgress
