#include "dashboard/DashboardWorkers.hpp"

namespace corvane::dashboard {

QThreadPool* workers() {
    // Lives for the process: destroying a pool waits for its tasks, which the GUI must not.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(12);
        return created;
    }();
    return pool;
}

}  // namespace corvane::dashboard
