#include "app/SingleInstanceClaim.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/AppRelaunchPrompt.hpp"
#include "core/lifecycle/ReopenDashboardService.hpp"

namespace corvane {
namespace {

constexpr const char* kRelaunchVariable = "CORVANE_RELAUNCH";
// How long a relaunched instance waits for the one it replaces to let go of the lock.
constexpr auto kRelaunchLockPatience = std::chrono::seconds(5);
constexpr auto kRelaunchLockRetry = std::chrono::milliseconds(100);

SingleInstanceClaim claimLock() {
    // A relaunch may start before the instance it replaces has ended: wait for its lock.
    const bool relaunched = std::getenv(kRelaunchVariable) != nullptr;
    ::unsetenv(kRelaunchVariable);
    const auto deadline = std::chrono::steady_clock::now() + kRelaunchLockPatience;
    for (;;) {
        try {
            return {.lock = SingleInstanceLock::acquire()};
        } catch (const SingleInstanceLock::LockError& error) {
            if (error.kind() != SingleInstanceLock::LockError::Kind::alreadyRunning)
                return {.failure = error.what()};
            if (relaunched && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kRelaunchLockRetry);
                continue;
            }
            ReopenDashboardService::requestRunningInstanceToOpenDashboard();
            return {.handedOff = true};
        } catch (const std::exception& error) {
            return {.failure = error.what()};
        }
    }
}

}  // namespace

SingleInstanceClaim SingleInstanceClaim::claim() {
    const std::string dashboardVariable(AppRelaunchPrompt::dashboardVariable);
    std::optional<std::string> dashboard;
    if (const char* placement = std::getenv(dashboardVariable.c_str())) dashboard = placement;
    ::unsetenv(dashboardVariable.c_str());
    auto claim = claimLock();
    claim.relaunchedDashboard = std::move(dashboard);
    return claim;
}

}  // namespace corvane
