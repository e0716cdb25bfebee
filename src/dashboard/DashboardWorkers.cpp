#include "dashboard/DashboardWorkers.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThread>
#include <mutex>
#include <vector>

#include "dashboard/PostedWork.hpp"
#include "dashboard/ThreadSanitizer.hpp"

#ifdef CORVANE_THREAD_SANITIZER
// Qt's hook on every signal sent, declared as Qt Core exports it (it has no public header).
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* sender, int signalIndex, void** arguments);
    using EndCallback = void (*)(QObject* sender, int signalIndex);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbacks);
#endif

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

// The way to the pool, seen by a thread checker as the way back is: the task is handed over under
// a standard mutex, since the pool's own lock is a futex it cannot see while Qt is not built
// with it. The pool still decides the order, so a one-thread lane runs its tasks as asked.
std::mutex& handOver() {
    static std::mutex mutex;
    return mutex;
}

// Between two of our tasks a pool thread runs only Qt's own loop: it takes the next task from the
// pool's queue and files itself as idle, under the pool's futex, which the sanitizer cannot see,
// so Qt's lists would show as racing between the pool's threads. The sanitizer passes over the
// thread from its start (the hook at the end of this file) but for our tasks, which it checks.
#ifdef CORVANE_THREAD_SANITIZER
// The thread must not end with the sanitizer still passing over it.
struct PoolLoop {
    bool entered = false;
    void leave() {
        if (!entered) return;
        entered = false;
        __tsan_ignore_thread_end();
    }
    ~PoolLoop() { leave(); }
};
thread_local PoolLoop poolLoop;
#endif

void poolLoopEntered() {
#ifdef CORVANE_THREAD_SANITIZER
    poolLoop.entered = true;
    __tsan_ignore_thread_begin();
#endif
}

void poolLoopLeft() {
#ifdef CORVANE_THREAD_SANITIZER
    poolLoop.leave();
#endif
}

#ifdef CORVANE_THREAD_SANITIZER
// Every thread a QThread starts is Qt's own (our code starts standard threads): the pools'
// threads, the file dialog's gatherer, the bus thread. Each hands its work to and from other
// threads under Qt's futex locks, which the sanitizer cannot see, so all it does would show as
// racing. The first signal a QThread sends from its own thread is "started", before anything
// else runs there: from then on the thread is passed over, but for our tasks on a pool.
thread_local bool qtThreadSeen = false;

void onSignal(QObject* sender, int, void**) {
    if (qtThreadSeen) return;
    auto* thread = qobject_cast<QThread*>(sender);
    if (thread == nullptr || thread != QThread::currentThread()) return;
    qtThreadSeen = true;
    poolLoopEntered();
}
#endif

class HandedTask final : public QRunnable {
  public:
    explicit HandedTask(std::function<void()> task) {
        std::lock_guard lock(handOver());
        task_ = std::move(task);
    }

    void run() override {
        poolLoopLeft();
        std::function<void()> task;
        {
            std::lock_guard lock(handOver());
            task.swap(task_);
        }
        task();
        poolLoopEntered();
    }

  private:
    std::function<void()> task_;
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
    pool->start(new HandedTask(std::move(task)));
}

void settleOnApplicationThread(std::function<void()> settle) {
    point()->post(std::move(settle));
}

}  // namespace detail

}  // namespace corvane::dashboard

#ifdef CORVANE_THREAD_SANITIZER
// Named for the linker, which so keeps this file in every program with the dashboard.
extern "C" void corvane_pass_over_qt_threads() {
    static QSignalSpyCallbackSet callbacks{corvane::dashboard::onSignal, nullptr, nullptr, nullptr};
    qt_register_signal_spy_callbacks(&callbacks);
}
Q_CONSTRUCTOR_FUNCTION(corvane_pass_over_qt_threads)
#endif
