/*
 * Picks the window to report by testing windows against the enabled rules in two nested loops.
 * Both public entries trim the rules first and share one test, so a rule behaves the same through
 * either. The first hit is copied into a match of its own, which no longer depends on the window
 * list.
 */
#include "automation/windowobserver/WindowMatcher.hpp"

#include "core/common/Unicode.hpp"

namespace corvane {
namespace {

bool matchesNormalized(const ObservedWindow& window, const WindowObserverRule& rule) {
    if (!rule.applicationPattern.empty() &&
        !Unicode::containsIgnoringCase(window.applicationName, rule.applicationPattern))
        return false;
    // Two empty patterns would otherwise reach the next line and match every window.
    if (rule.applicationPattern.empty() && rule.titlePattern.empty()) return false;
    if (rule.titlePattern.empty()) return true;
    return Unicode::containsIgnoringCase(window.title, rule.titlePattern);
}

}  // namespace

bool WindowMatcher::matches(const ObservedWindow& window, const WindowObserverRule& rule) {
    return matchesNormalized(window, rule.normalized());
}

std::optional<WindowObserverMatch> WindowMatcher::firstMatch(const std::vector<ObservedWindow>& windows,
                                                             const std::vector<WindowObserverRule>& rules) {
    std::vector<WindowObserverRule> enabled;
    // Rules are trimmed once here rather than once per window.
    for (const auto& rule : rules)
        if (rule.enabled) enabled.push_back(rule.normalized());
    if (enabled.empty()) return std::nullopt;
    // With windows A, B and rules 1, 2: if A fits only rule 2 and B fits rule 1, the result is A
    // with rule 2.
    for (const auto& window : windows) {
        for (const auto& rule : enabled) {
            if (!matchesNormalized(window, rule)) continue;
            return WindowObserverMatch{.ruleID = rule.id,
                                       .ruleName = matchingLabel(rule),
                                       .applicationName = window.applicationName,
                                       .windowTitle = window.title,
                                       .processIdentifier = window.processIdentifier};
        }
    }
    return std::nullopt;
}

const std::string& WindowMatcher::matchingLabel(const WindowObserverRule& rule) {
    if (!rule.name.empty()) return rule.name;
    if (!rule.applicationPattern.empty()) return rule.applicationPattern;
    return rule.titlePattern;
}

}  // namespace corvane
