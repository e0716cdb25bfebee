#pragma once
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/logging/LoggingService.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

// One part of the dashboard's state with the operations that write it, on the GUI thread. Its
// fields are all assigned before `changed()` goes out, so no view draws it half applied. The
// view model that owns it keeps the generation: stopping the dashboard starts a new one, and
// work begun in an older one must not land.
class DashboardSection : public QObject {
    Q_OBJECT

  public:
    DashboardSection(std::shared_ptr<const DashboardDependencies> dependencies,
                     const std::uint64_t& generation, QObject* parent = nullptr);
    ~DashboardSection() override;

  signals:
    void changed();

  protected:
    std::uint64_t generation() const { return generation_; }
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
    void log(std::string message, LoggingService::LogLevel level, std::string_view component) const;

    // Busy, then `work` on a worker, then `land` with what it brought once it is back, unless
    // the dashboard stopped meanwhile; busy ends as it lands. Each step is announced.
    template <typename Result, typename Work, typename Land>
    void runWhileBusy(bool& busy, Result fallback, Work work, Land land) {
        const std::uint64_t started = generation_;
        dashboard::runBusy(
            this, busy, [this] { emit changed(); }, dashboard::runLoad(std::move(fallback), std::move(work)),
            std::move(land), [this, started] { return isCurrent(started); });
    }

    // Shared with the work on worker threads, which never touches the section itself.
    const std::shared_ptr<const DashboardDependencies> dependencies_;

  private:
    const std::uint64_t& generation_;
};

}  // namespace corvane
