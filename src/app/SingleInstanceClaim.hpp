#pragma once
#include <optional>
#include <string>

#include "core/lifecycle/SingleInstanceLock.hpp"

namespace corvane {

// What a launch finds of the single-instance lock: the lock, or the hand-off to the running
// instance (asked to show its dashboard), or why the lock could not be taken (start-up goes on
// without it).
struct SingleInstanceClaim {
    std::optional<SingleInstanceLock> lock;
    bool handedOff = false;
    std::string failure;
    // Where a language relaunch asks the dashboard to reopen (the relaunch's own variable).
    std::optional<std::string> relaunchedDashboard;

    // Takes the lock, waiting for the instance that a relaunch replaces, or hands off. Takes the
    // relaunch's variables out of the environment, before Qt starts its threads, so that no
    // later launch inherits them and the change races none.
    static SingleInstanceClaim claim();
};

}  // namespace corvane
