#pragma once
#include <optional>
#include <vector>

#include "automation/windowobserver/ObservedWindow.hpp"
#include "automation/windowobserver/WindowObserverMatch.hpp"
#include "automation/windowobserver/WindowObserverRule.hpp"

namespace corvane {

// Matching of on-screen windows against the observer's rules; pure, so it is cheap to call on
// every poll and easy to reason about.
class WindowMatcher {
  public:
    WindowMatcher() = delete;

    // Case-insensitive containment of the rule's patterns (trimmed first); an empty pattern is
    // not looked at, and a rule with both patterns empty matches nothing. `enabled` is ignored.
    static bool matches(const ObservedWindow& window, const WindowObserverRule& rule);

    // The first window (front to back) that an enabled rule matches, the earlier rule winning
    // for that window: the window order beats the rule order.
    static std::optional<WindowObserverMatch> firstMatch(const std::vector<ObservedWindow>& windows,
                                                         const std::vector<WindowObserverRule>& rules);

  private:
    // Name, else application pattern, else title pattern of a normalized rule.
    static const std::string& matchingLabel(const WindowObserverRule& rule);
};

}  // namespace corvane
