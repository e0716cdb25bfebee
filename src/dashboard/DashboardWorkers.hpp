#pragma once
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::dashboard {

// The threads the dashboard's loads run on, apart from Qt's shared pool so that a slow disk
// or server never holds up other users of it, and wide enough for one refresh's loads to run
// side by side.
QThreadPool* workers();

// The object on the application's thread that workers hand their results to. It lives for the
// process, so a worker may post to it whatever window has closed meanwhile.
QObject* settlingPoint();

// Calls `then` on the application's thread, from its event loop, once no work started by run()
// is still to be settled, so a closed window's objects go after the work they started.
//
// Every continuation the dashboard attaches to its work has the lasting settling point for its
// context and checks first that its owner is still there (a QPointer it captures): Qt 6.4
// asserts when a continuation's context is gone before its future finishes, and a window may go
// (the application quitting) with its work on its way.
void whenSettled(std::function<void()> then);

namespace detail {
void workStarted();
void workSettled();
// Starts `task` on `pool`, in the pool's own order; called from the application's thread.
void startOn(QThreadPool* pool, std::function<void()> task);
// Runs `settle` on the application's thread, from its event loop; called from a worker.
void settleOnApplicationThread(std::function<void()> settle);
}  // namespace detail

// Runs `work` on `pool`; the future it returns is finished on the application's thread, from its
// event loop, never on the worker. Qt 6.4 may run a continuation twice when `then()` is attached
// on one thread while another thread finishes the future (the second run starts a moved-from
// promise), so every continuation the dashboard attaches must see its future finish on the thread
// it was attached on. Call it from the application's thread.
template <typename Work, typename Result = std::invoke_result_t<Work>>
QFuture<Result> run(QThreadPool* pool, Work work) {
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    // Made here first, on the application's thread, before any worker hands over to it.
    [[maybe_unused]] QObject* const settling = settlingPoint();
    Q_ASSERT(QThread::currentThread() == settling->thread());
    auto task = std::make_shared<Work>(std::move(work));
    detail::workStarted();
    detail::startOn(pool, [promise = std::move(promise), task = std::move(task)]() mutable {
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            try {
                (*task)();
            } catch (...) {
                error = std::current_exception();
            }
            task.reset();
            detail::settleOnApplicationThread([promise = std::move(promise), error] {
                if (error) promise->setException(error);
                promise->finish();
                detail::workSettled();
            });
        } else {
            std::optional<Result> value;
            try {
                value.emplace((*task)());
            } catch (...) {
                error = std::current_exception();
            }
            // What the work held is let go here, off the application's thread.
            task.reset();
            detail::settleOnApplicationThread(
                [promise = std::move(promise),
                 value = std::make_shared<std::optional<Result>>(std::move(value)), error] {
                    if (*value) {
                        promise->addResult(std::move(**value));
                    } else {
                        promise->setException(error);
                    }
                    promise->finish();
                    detail::workSettled();
                });
        }
    });
    return future;
}

// Runs `work` on a worker; a load never fails, so an exception gives `fallback`.
template <typename Work, typename Result = std::invoke_result_t<Work>>
QFuture<Result> runLoad(Result fallback, Work work) {
    return run(workers(), [fallback = std::move(fallback), work = std::move(work)]() -> Result {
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
    return run(pool, [work = std::move(work)]() -> Attempt<T> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

// The round of an action that shows it is busy: raises `busy` and announces it, waits for `work`
// (begun with run, runLoad or runAttempt), then lowers `busy`, hands what it brought to `landed`
// on `context`'s thread and announces again. Nothing lands once `context` is gone, nor when
// `stillWanted()` says it came too late. `busy` belongs to `context`.
template <typename R, typename Announce, typename Landed, typename Wanted>
void runBusy(QObject* context, bool& busy, Announce announce, QFuture<R> work, Landed landed,
             Wanted stillWanted) {
    busy = true;
    announce();
    work.then(settlingPoint(),
              [alive = QPointer(context), &busy, announce = std::move(announce), landed = std::move(landed),
               stillWanted = std::move(stillWanted)](R result) mutable {
                  if (!alive || !stillWanted()) return;
                  busy = false;
                  landed(std::move(result));
                  announce();
              });
}

template <typename R, typename Announce, typename Landed>
void runBusy(QObject* context, bool& busy, Announce announce, QFuture<R> work, Landed landed) {
    runBusy(context, busy, std::move(announce), std::move(work), std::move(landed), [] { return true; });
}

}  // namespace corvane::dashboard
