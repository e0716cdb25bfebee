#pragma once
#include <string>

namespace corvane {

// One calendar collection found on a CalDAV account.
struct CalendarInfo {
    std::string id;  // the last segment of `href`, percent-decoded: what the settings keep as the calendar
    std::string displayName;
    std::string href;  // as the server wrote it, trimmed

    bool operator==(const CalendarInfo&) const = default;
};

}  // namespace corvane
