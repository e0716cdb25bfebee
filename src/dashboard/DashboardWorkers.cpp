#include "dashboard/DashboardWorkers.hpp"

#include <QCoreApplication>
#include <QThread>
#include <vector>

namespace corvane::dashboard {

namespace {

// Touched on the application's thread only.
struct Settling {
    int pending = 0;
    std::vector<std::function<void()>> waiting;
};

Settling& settling() {
    static Settling state;
    return state;
}

void callWaiting() {
    auto waiting = std::exchange(settling().waiting, {});
    for (auto& then : waiting) then();
}

}  // namespace

QThreadPool* workers() {
    // Lives for the process: destroying a pool waits for its tasks, which the GUI must not.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(12);
        return created;
    }();
    return pool;
}

QObject* settlingPoint() {
    // Never destroyed, like the pool: a worker that ends after everything else may still post.
    static QObject* const point = [] {
        auto* created = new QObject;
        if (const auto* application = QCoreApplication::instance())
            created->moveToThread(application->thread());
        return created;
    }();
    return point;
}

void whenSettled(std::function<void()> then) {
    settling().waiting.push_back(std::move(then));
    if (settling().pending > 0) return;
    QMetaObject::invokeMethod(
        settlingPoint(),
        [] {
            if (settling().pending == 0) callWaiting();
        },
        Qt::QueuedConnection);
}

namespace detail {

void workStarted() {
    ++settling().pending;
}

void workSettled() {
    if (--settling().pending == 0) callWaiting();
}

}  // namespace detail

}  // namespace corvane::dashboard
