/*
 * Derives two texts from a match: a title for a recording and a key to compare matches by.
 */
#include "automation/windowobserver/WindowObserverMatch.hpp"

#include "core/common/Unicode.hpp"

namespace corvane {

std::string WindowObserverMatch::recordingTitle() const {
    const auto title = std::string(Unicode::trimWhitespace(windowTitle));
    if (title.empty()) return applicationName;
    return applicationName + " - " + title;
}

std::string WindowObserverMatch::stableIdentity() const {
    // The separator keeps neighbouring fields apart: without it "ab" with "c" and "a" with "bc"
    // would give the same key.
    constexpr char kUnitSeparator = '\x1f';
    return ruleID + kUnitSeparator + Unicode::lowercased(applicationName) + kUnitSeparator +
           Unicode::lowercased(windowTitle) + kUnitSeparator + std::to_string(processIdentifier);
}

}  // namespace corvane
