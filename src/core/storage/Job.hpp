#pragma once
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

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

}  // namespace corvane
