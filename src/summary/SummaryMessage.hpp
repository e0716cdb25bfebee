#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

// One chat message of the HTTP providers' requests.
struct SummaryMessage {
    std::string role;
    std::string content;

    bool operator==(const SummaryMessage&) const = default;
};

// Both keys are written and both are required on reading.
void to_json(nlohmann::json& j, const SummaryMessage& message);
void from_json(const nlohmann::json& j, SummaryMessage& message);

}  // namespace corvane
