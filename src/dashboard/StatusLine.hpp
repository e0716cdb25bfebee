#pragma once
#include <QObject>
#include <QThreadPool>
#include <string>
#include <utility>

#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

// The one line that reports how an action ended, green or red: a new outcome replaces the old.
struct StatusLine {
    std::string text;
    bool isError = false;

    static StatusLine success(std::string text) { return {std::move(text), false}; }
    static StatusLine failure(std::string text) { return {std::move(text), true}; }

    bool operator==(const StatusLine&) const = default;
};

namespace dashboard {

// The round of an action that shows it is busy: raises `busy` and announces it, runs `work` on
// `pool`, then lowers `busy`, hands the attempt to `landed` on `context`'s thread (nothing lands
// once `context` is gone) and announces again. `busy` belongs to `context`.
template <typename T, typename Work, typename Landed, typename Announce>
void runBusy(QObject* context, bool& busy, Announce announce, Work work, Landed landed,
             QThreadPool* pool = workers()) {
    busy = true;
    announce();
    runAttempt<T>(std::move(work), pool)
        .then(context, [&busy, announce, landed = std::move(landed)](const Attempt<T>& result) mutable {
            busy = false;
            landed(result);
            announce();
        });
}

}  // namespace dashboard

}  // namespace corvane
