#pragma once
#include <memory>
#include <string>

#include "dashboard/DashboardSection.hpp"
#include "dashboard/LogPanelReader.hpp"

namespace corvane {

// The logs pane: the activity and error panels, read by the refresh, and their clearing.
class DashboardLogsSection : public DashboardSection {
    Q_OBJECT

  public:
    DashboardLogsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                         const std::uint64_t& generation);

    const std::string& activityLog() const { return activityLog_; }
    const std::string& errorLog() const { return errorLog_; }
    // Reads the panels' texts; thread-safe, for the refresh's worker.
    const std::shared_ptr<LogPanelReader>& reader() const { return reader_; }

    // Empties both log files, then the panels.
    void clearLogs();
    // A refresh's reading, assigned without announcing it.
    void assign(LogPanelTexts texts);

  private:
    std::shared_ptr<LogPanelReader> reader_;
    std::string activityLog_;
    std::string errorLog_;
};

}  // namespace corvane
