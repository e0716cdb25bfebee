#include "automation/windowobserver/WindowObserverMatch.hpp"

#include "core/common/PlainText.hpp"

namespace corvane {

std::string WindowObserverMatch::recordingTitle() const {
    const auto title = trimmedWhitespaceAndNewlines(windowTitle);
    if (title.empty()) return applicationName;
    return applicationName + " - " + title;
}

std::string WindowObserverMatch::stableIdentity() const {
    constexpr char kUnitSeparator = '\x1f';
    return ruleID + kUnitSeparator + unicodeLowercased(applicationName) + kUnitSeparator +
           unicodeLowercased(windowTitle) + kUnitSeparator + std::to_string(processIdentifier);
}

}  // namespace corvane
