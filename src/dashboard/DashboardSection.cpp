/*
 * Holds the dependencies a dashboard section works with and passes its log messages on to a
 * worker.
 */
#include "dashboard/DashboardSection.hpp"

#include "dashboard/WorkerLog.hpp"

namespace corvane {

// The generation stays a reference to the owner's counter, so isCurrent sees each change and the
// counter must outlive the section.
DashboardSection::DashboardSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                   const std::uint64_t& generation, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), generation_(generation) {}

DashboardSection::~DashboardSection() = default;

void DashboardSection::log(std::string message, LoggingService::LogLevel level,
                           std::string_view component) const {
    dashboard::logOnWorker(dependencies_->loggingService, std::move(message), level, component);
}

}  // namespace corvane
