#pragma once
#include <optional>
#include <string>
#include <vector>

#include "calendar/CalendarInfo.hpp"
#include "dashboard/StatusLine.hpp"

namespace corvane {

// The calendar settings' connection check and discovery: what they found, whether one runs,
// how the last one ended, and the connection signature of the last success (or of a complete
// stored connection).
struct CalendarCheckState {
    std::vector<CalendarInfo> calendars;
    bool isTesting = false;
    bool isLoading = false;
    StatusLine status;
    std::optional<std::string> verifiedSignature;
};

}  // namespace corvane
