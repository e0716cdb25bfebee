#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The words the dashboard shows for job and meeting statuses and processing stages, in the
// interface language; the stored machine strings themselves are never shown.
namespace DashboardStatusLabels {

// The label of a known status or stage (exact, case-sensitive); any other text unchanged.
std::string label(std::string_view statusOrStage);

// What the running job's activity card asks of its status and stage.
bool isRecording(std::string_view status, std::string_view stage);
bool showsSeparateStatus(std::string_view status, std::string_view stage);
// The stage's label, then " · " and the status's label when the two differ; `statusText`, when
// given, stands in the status's place (the reason a start failed, say).
std::string summaryText(std::string_view status, std::string_view stage,
                        const std::optional<std::string>& statusText = std::nullopt);

}  // namespace DashboardStatusLabels
}  // namespace corvane
