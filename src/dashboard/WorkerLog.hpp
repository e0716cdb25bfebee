#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/logging/LoggingService.hpp"

namespace corvane::dashboard {

// Writes a line to the log from a worker: the log writes a file, never on the GUI thread.
void logOnWorker(std::shared_ptr<LoggingService> logger, std::string message, LoggingService::LogLevel level,
                 std::string_view component);

}  // namespace corvane::dashboard
