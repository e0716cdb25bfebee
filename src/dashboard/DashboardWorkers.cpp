#include "dashboard/DashboardWorkers.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <mutex>
#include <vector>

#include "dashboard/PostedWork.hpp"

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

// Takes what the workers hand over and runs it from the event loop of its thread. The hand-over
// goes through a standard mutex rather than a posted call's own arguments, so that a thread
// checker sees it (Qt's locks are futexes it cannot see unless Qt is built with it).
class SettlingPoint final : public QObject {
  public:
    void post(std::function<void()> settle) {
        {
            std::lock_guard lock(mutex_);
            due_.push_back(std::move(settle));
        }
        postMadeEvent(this, [] { return new QEvent(QEvent::User); });
    }

  protected:
    bool event(QEvent* event) override {
        std::vector<std::function<void()>> due;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = event->type() == QEvent::User;
            if (wake) due.swap(due_);
        }
        if (!wake) return QObject::event(event);
        for (auto& settle : due) settle();
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> due_;
};

SettlingPoint* point() {
    // Never destroyed, like the pool: a worker that ends after everything else may still post.
    static SettlingPoint* const created = [] {
        auto* made = new SettlingPoint;
        if (const auto* application = QCoreApplication::instance()) made->moveToThread(application->thread());
        return made;
    }();
    return created;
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
    return point();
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

void startOn(QThreadPool* pool, std::function<void()> task) {
    pool->start(std::move(task));
}

void settleOnApplicationThread(std::function<void()> settle) {
    point()->post(std::move(settle));
}

}  // namespace detail

}  // namespace corvane::dashboard
