#pragma once
#include <cstdint>
#include <string>

namespace corvane {

// A window that matched a rule; travels with the window-matched event and is never stored.
struct WindowObserverMatch {
    std::string ruleID;
    std::string ruleName;
    std::string applicationName;
    std::string windowTitle;
    std::int32_t processIdentifier = 0;

    // "<application> - <trimmed title>", or the application name alone when the title is blank.
    std::string recordingTitle() const;
    // Tells matches apart across polls: rule id, lower-cased application and title, and pid,
    // joined by U+001F.
    std::string stableIdentity() const;

    bool operator==(const WindowObserverMatch&) const = default;
};

}  // namespace corvane
