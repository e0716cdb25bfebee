#pragma once
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <utility>

namespace corvane::dashboard {

// The threads the dashboard's loads run on, apart from Qt's shared pool so that a slow disk
// or server never holds up other users of it, and wide enough for one refresh's loads to run
// side by side.
QThreadPool* workers();

// Runs `work` on a worker; a load never fails, so an exception gives `fallback`.
template <typename Work, typename Result = std::invoke_result_t<Work>>
QFuture<Result> runLoad(Result fallback, Work work) {
    return QtConcurrent::run(workers(), [fallback = std::move(fallback), work = std::move(work)]() -> Result {
        try {
            return work();
        } catch (...) {
            return fallback;
        }
    });
}

}  // namespace corvane::dashboard
