#pragma once
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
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

// A value or the failure that took its place, handed from a worker to the GUI thread.
template <typename T>
struct Attempt {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `work` on a worker, keeping what it throws for the GUI thread to report.
template <typename T, typename Work>
QFuture<Attempt<T>> runAttempt(Work work, QThreadPool* pool = workers()) {
    return QtConcurrent::run(pool, [work = std::move(work)]() -> Attempt<T> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

}  // namespace corvane::dashboard
