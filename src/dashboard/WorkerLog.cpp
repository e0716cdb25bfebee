/*
 * Hands one log line to a worker through runLoad; the task owns its logger, message and component,
 * so the caller's string_view may end first.
 */
#include "dashboard/WorkerLog.hpp"

#include "dashboard/DashboardWorkers.hpp"

namespace corvane::dashboard {

void logOnWorker(std::shared_ptr<LoggingService> logger, std::string message, LoggingService::LogLevel level,
                 std::string_view component) {
    runLoad(0, [logger = std::move(logger), message = std::move(message), level,
                component = std::string(component)] {
        logger->log(message, level, component);
        return 0;
    });
}

}  // namespace corvane::dashboard
