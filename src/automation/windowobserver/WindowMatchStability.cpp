/*
 * Reports a match once it has held long enough, using two remembered values: the current
 * candidate, restarted when the identity changes, and the identity last reported.
 */
#include "automation/windowobserver/WindowMatchStability.hpp"

namespace corvane {

std::optional<WindowObserverMatch> WindowMatchStability::observe(const WindowObserverMatch& match,
                                                                 TimePoint now,
                                                                 std::chrono::seconds stableFor) {
    const auto identity = match.stableIdentity();
    if (!candidate_ || candidate_->match.stableIdentity() != identity)
        candidate_ = StableCandidate{match, now};
    // With 8 s asked for, a match first seen at 100 s is withheld at 107 s and passes at 108 s.
    if (now - candidate_->firstSeenAt < stableFor) return std::nullopt;
    if (lastEmittedStableIdentity_ == identity) return std::nullopt;
    lastEmittedStableIdentity_ = identity;
    return match;
}

void WindowMatchStability::clear() {
    candidate_.reset();
    lastEmittedStableIdentity_.reset();
}

}  // namespace corvane
