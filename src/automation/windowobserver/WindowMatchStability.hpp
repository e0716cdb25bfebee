#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "automation/windowobserver/WindowObserverMatch.hpp"

namespace corvane {

// The observer's watch state from poll to poll: a match is reported once it has held for the
// stable time, and only once until something clears the watch. Matches are told apart by their
// stable identity alone. Not thread-safe: the source guards it.
class WindowMatchStability {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    // One poll that found `match` at `now`; returns it when it is to be reported now.
    std::optional<WindowObserverMatch> observe(const WindowObserverMatch& match, TimePoint now,
                                               std::chrono::seconds stableFor);
    // A poll that found no match, the observer off or a recording running; also stop().
    void clear();

  private:
    struct StableCandidate {
        WindowObserverMatch match;
        TimePoint firstSeenAt;
    };
    std::optional<StableCandidate> candidate_;
    std::optional<std::string> lastEmittedStableIdentity_;
};

}  // namespace corvane
