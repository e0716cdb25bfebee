#include <filesystem>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

void DashboardViewModel::clearLogs() {
    const std::uint64_t generation = generation_;
    const auto logger = dependencies_->loggingService;
    dashboard::runLoad(0, [logger] {
        const auto folder = logger->logsDirectoryURL();
        for (const auto name : {LoggingService::rotatedLogFileName, LoggingService::logFileName}) {
            const auto file = folder / name;
            if (!somethingExistsAt(file)) continue;
            try {
                writeFileAtomically(file, "");
            } catch (const std::exception&) {
                // The panels are emptied and the line is logged all the same.
            }
        }
        // After the files are emptied, so that it is the first line of the new log.
        logger->log("Logs cleared by user.", LoggingService::LogLevel::info, "Dashboard");
        return 0;
    }).then(this, [this, generation](int) {
        if (!isCurrent(generation)) return;
        activityLog_.clear();
        errorLog_.clear();
        emit logsChanged();
    });
}

}  // namespace corvane
