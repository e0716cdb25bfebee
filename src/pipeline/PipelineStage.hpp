#pragma once
#include <string_view>

#include "core/storage/Job.hpp"

namespace corvane {

// The brief-ready notification, always in these words whatever the interface language.
namespace PipelineNotification {
inline constexpr std::string_view summaryReadyCategory = "summary_ready";
inline constexpr std::string_view title = "Corvane";
inline constexpr std::string_view body = "Ваш бриф готов";
}  // namespace PipelineNotification

}  // namespace corvane
