/*
 * Holds the texts of the two log panels and empties them together with the files behind them.
 * Clearing does its file work on a worker, and the continuation then drops both strings and emits
 * changed(). A refresh comes in by reader_ and assign() instead, which stores its texts silently.
 */
#include "dashboard/DashboardLogsSection.hpp"

#include <filesystem>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

DashboardLogsSection::DashboardLogsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                           const std::uint64_t& generation)
    : DashboardSection(std::move(dependencies), generation),
      reader_(std::make_shared<LogPanelReader>(dependencies_->loggingService->logsDirectoryURL())) {}

void DashboardLogsSection::clearLogs() {
    const std::uint64_t started = generation();
    const auto logger = dependencies_->loggingService;
    dashboard::runLoad(0, [logger] {
        const auto folder = logger->logsDirectoryURL();
        for (const auto name : {LoggingService::rotatedLogFileName, LoggingService::logFileName}) {
            const auto file = folder / name;
            // A log that does not exist is skipped, so clearing does not create an empty one.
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
    }).then(dashboard::settlingPoint(), [this, alive = QPointer(this), started](int) {
        // The continuation is not bound to the section, which may be gone by now; isCurrent() may
        // be called only after this check.
        if (!alive) return;
        if (!isCurrent(started)) return;
        activityLog_.clear();
        errorLog_.clear();
        emit changed();
    });
}

void DashboardLogsSection::assign(LogPanelTexts texts) {
    activityLog_ = std::move(texts.activity);
    errorLog_ = std::move(texts.errors);
}

}  // namespace corvane
