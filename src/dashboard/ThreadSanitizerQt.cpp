// The thread sanitizer's view of the threads Qt runs (the tsan build only).
//
// Qt is not built with the sanitizer: it hands work between its threads under futex locks the
// sanitizer cannot see, so what Qt does on the threads it starts (its pools, the file dialog's
// gatherer, the bus thread) would show as racing. Those threads are passed over from their
// "started" signal on, but for our code on them: every runnable our code hands to a pool (also
// through QtConcurrent, whose engines start further runs on their own) and every QThread our code
// starts is checked while it runs. The sanitizer is told the order Qt keeps there: a task sees
// what its starter did before starting it; a wait for a task (the pool's, the thread's) sees what
// it did; a wait for a future, or its result, sees what was done before the future was finished
// or the result reported; a queued signal's slot sees what its sender's thread did before the
// signal, and a call queued by QMetaObject::invokeMethod (a continuation's) what was done before
// the call. An event that merely comes later, a timer's, is not ordered after anything. Our
// calls are routed here by the linker (`--wrap`, CMakeLists.txt); Qt's calls inside its own
// library are not, so its own work stays passed over.
#include "dashboard/ThreadSanitizer.hpp"

#ifdef CORVANE_THREAD_SANITIZER
#include <QtConcurrent/qtconcurrentthreadengine.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QMetaMethod>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <utility>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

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

namespace corvane::dashboard {
namespace {

// What every task of ours on a Qt thread hands back when it ends: the waits for tasks take it up.
char handBack;

// The thread must not end with the sanitizer still passing over it.
struct PassedOver {
    bool on = false;
    void enter() {
        if (on) return;
        on = true;
        __tsan_ignore_thread_begin();
    }
    // Says whether the thread was passed over.
    bool leave() {
        if (!on) return false;
        on = false;
        __tsan_ignore_thread_end();
        return true;
    }
    ~PassedOver() { leave(); }
};
thread_local PassedOver passedOver;

// The index the signal hook is given for a signal of QThread: signals are counted alone, through
// the classes it derives from.
int signalIndexOf(const QMetaMethod& signal) {
    const QMetaObject* const meta = signal.enclosingMetaObject();
    int index = 0;
    for (int method = 0; method < signal.methodIndex(); ++method)
        if (meta->method(method).methodType() == QMetaMethod::Signal) ++index;
    return index;
}

const int kStarted = signalIndexOf(QMetaMethod::fromSignal(&QThread::started));
const int kFinished = signalIndexOf(QMetaMethod::fromSignal(&QThread::finished));

// The QThreads our code started and that have not finished: checked, not passed over. Both
// last for the process: a thread Qt started may send its "finished" after the exit's destructors.
std::mutex& oursMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

std::unordered_set<const QThread*>& ours() {
    static auto* const threads = new std::unordered_set<const QThread*>;
    return *threads;
}

// What the shared state of a future is told by: every copy of a future or promise reaches the
// same mutex.
void* futureKey(const QFutureInterfaceBase* future) {
    return &future->mutex();
}

// A call queued by QMetaObject::invokeMethod is told by its receiver; a queued signal by its
// sender.
void* queuedCallKey(const QObject* receiver) {
    return const_cast<char*>(reinterpret_cast<const char*>(receiver)) + 1;
}

// What Qt's queued calls (QMetaCallEvent, a private class) hold after the event's own fields, as
// Qt 6 lays them out: the signal's sender, null for a call queued by QMetaObject::invokeMethod.
struct QueuedCallFields : QEvent {
    QueuedCallFields() = delete;
    int signalId;
    const QObject* sender;
};

// The keys of the signals and queued calls this thread is inside. Qt makes a queued call's event
// and the copies of its arguments there, after the signal began and before it posts the event:
// every block allocated meanwhile is handed on under the innermost key, so the thread that takes
// the call up sees it made. Never destroyed: the main thread's own destructors run at exit before
// the static ones, which still send signals and allocate. Nesting deeper than it holds (none
// seen) hands nothing on there.
class QueuingKeys {
  public:
    void push(void* key) {
        if (depth_ < kCapacity) keys_[depth_] = key;
        ++depth_;
    }
    void pop() {
        if (depth_ > 0) --depth_;
    }
    void* innermost() const { return depth_ == 0 || depth_ > kCapacity ? nullptr : keys_[depth_ - 1]; }

  private:
    static constexpr std::size_t kCapacity = 64;
    void* keys_[kCapacity] = {};
    std::size_t depth_ = 0;
};
static_assert(std::is_trivially_destructible_v<QueuingKeys>);
constinit thread_local QueuingKeys queuing;

void onAllocated(const volatile void*, std::size_t) {
    if (void* const key = queuing.innermost()) __tsan_release(key);
}

// The sanitizer installs the allocation hook only with one for frees.
void onFreed(const volatile void*) {}

// "started" is sent on the new thread before anything runs there; "finished" on it after its
// work, before Qt tells the waiters and lets go of the thread's data, Qt's own hand-over, which
// is passed over as on Qt's threads. An adopted thread (a standard thread that made a QObject)
// sends only "finished", as it ends: it stays checked, like every thread of ours.
void onSignal(QObject* sender, int signalIndex, void**) {
    // Any of its slots that Qt queues comes after what this thread did up to the signal.
    __tsan_release(sender);
    queuing.push(sender);
    if (signalIndex != kStarted && signalIndex != kFinished) return;
    auto* const thread = qobject_cast<QThread*>(sender);
    if (thread == nullptr) return;
    if (signalIndex == kFinished) {
        std::lock_guard lock(oursMutex());
        if (ours().erase(thread) == 0) return;
        __tsan_release(&handBack);
        passedOver.enter();
        return;
    }
    if (thread != QThread::currentThread()) return;
    std::lock_guard lock(oursMutex());
    if (!ours().contains(thread)) passedOver.enter();
}

void onSignalEnd(QObject*, int) {
    queuing.pop();
}

// Every event is taken up after the post that handed it over (postMadeEvent), a queued signal
// after its sender's signal, a queued call after the call. Runs before the application's event
// filters read the event.
bool onEvent(void** data) {
    auto* const event = static_cast<QEvent*>(data[1]);
    __tsan_acquire(event);
    // Read before the event is known to be taken up after its making.
    __tsan_ignore_thread_begin();
    void* key = nullptr;
    if (event->type() == QEvent::MetaCall) {
        const QObject* const sender = static_cast<const QueuedCallFields*>(event)->sender;
        key = sender != nullptr ? const_cast<QObject*>(sender)
                                : queuedCallKey(static_cast<const QObject*>(data[0]));
    }
    __tsan_ignore_thread_end();
    if (key != nullptr) __tsan_acquire(key);
    return false;
}

// A run of ours on a Qt thread: checked, then handing back what it did.
template <typename Run>
void runChecked(Run run) {
    const bool wasPassedOver = passedOver.leave();
    run();
    __tsan_release(&handBack);
    if (wasPassedOver) passedOver.enter();
}

// A runnable of ours as a pool runs it: checked, after its start, handing back what it did.
class CheckedRunnable final : public QRunnable {
  public:
    explicit CheckedRunnable(QRunnable* work) : work_(work) { __tsan_release(this); }
    CheckedRunnable(const CheckedRunnable&) = delete;
    CheckedRunnable& operator=(const CheckedRunnable&) = delete;
    // Dropped unrun (QThreadPool::clear): the work goes as the pool would have let it go.
    ~CheckedRunnable() override {
        if (work_ != nullptr && work_->autoDelete()) delete work_;
    }

    void run() override {
        runChecked([this] {
            __tsan_acquire(this);
            QRunnable* const work = std::exchange(work_, nullptr);
            const bool owned = work->autoDelete();
            work->run();
            if (owned) delete work;
        });
    }

    // A start the pool refused leaves the work with its caller.
    void giveBack() { work_ = nullptr; }

  private:
    QRunnable* work_;
};

}  // namespace
}  // namespace corvane::dashboard

using corvane::dashboard::CheckedRunnable;

// The calls of ours that the linker routes here, each forwarding to Qt's own (`__real_`).
extern "C" {
void __real__ZN11QThreadPool5startEP9QRunnablei(QThreadPool* pool, QRunnable* runnable, int priority);
bool __real__ZN11QThreadPool8tryStartEP9QRunnable(QThreadPool* pool, QRunnable* runnable);
void __real__ZN11QThreadPool21startOnReservedThreadEP9QRunnable(QThreadPool* pool, QRunnable* runnable);
bool __real__ZN11QThreadPool11waitForDoneEi(QThreadPool* pool, int msecs);
void __real__ZN7QThread5startENS_8PriorityE(QThread* thread, QThread::Priority priority);
bool __real__ZN7QThread4waitE14QDeadlineTimer(QThread* thread, QDeadlineTimer deadline);
void __real__ZN20QFutureInterfaceBase15waitForFinishedEv(QFutureInterfaceBase* future);
void __real__ZN20QFutureInterfaceBase13waitForResultEi(QFutureInterfaceBase* future, int index);
void __real__ZN20QFutureInterfaceBase14reportFinishedEv(QFutureInterfaceBase* future);
void __real__ZN20QFutureInterfaceBase18reportResultsReadyEii(QFutureInterfaceBase* future, int begin,
                                                             int end);
void __real__ZN12QtConcurrent16ThreadEngineBase3runEv(QtConcurrent::ThreadEngineBase* engine);
void __real__ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate(
    QFutureInterfaceBase* future, std::function<void(const QFutureInterfaceBase&)> continuation, void* data);
bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);

// QThreadPool::start(QRunnable*, int)
void __wrap__ZN11QThreadPool5startEP9QRunnablei(QThreadPool* pool, QRunnable* runnable, int priority) {
    if (runnable == nullptr) return;
    __real__ZN11QThreadPool5startEP9QRunnablei(pool, new CheckedRunnable(runnable), priority);
}

// QThreadPool::start(std::function<void()>, int)
void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> work,
                                                      int priority) {
    if (!work) return;
    __wrap__ZN11QThreadPool5startEP9QRunnablei(pool, QRunnable::create(std::move(work)), priority);
}

// QThreadPool::tryStart(QRunnable*)
bool __wrap__ZN11QThreadPool8tryStartEP9QRunnable(QThreadPool* pool, QRunnable* runnable) {
    if (runnable == nullptr) return false;
    auto* const checked = new CheckedRunnable(runnable);
    if (__real__ZN11QThreadPool8tryStartEP9QRunnable(pool, checked)) return true;
    checked->giveBack();
    delete checked;
    return false;
}

// QThreadPool::tryStart(std::function<void()>)
bool __wrap__ZN11QThreadPool8tryStartESt8functionIFvvEE(QThreadPool* pool, std::function<void()> work) {
    if (!work) return false;
    QRunnable* const runnable = QRunnable::create(std::move(work));
    if (__wrap__ZN11QThreadPool8tryStartEP9QRunnable(pool, runnable)) return true;
    delete runnable;
    return false;
}

// QThreadPool::startOnReservedThread(QRunnable*)
void __wrap__ZN11QThreadPool21startOnReservedThreadEP9QRunnable(QThreadPool* pool, QRunnable* runnable) {
    __real__ZN11QThreadPool21startOnReservedThreadEP9QRunnable(
        pool, runnable == nullptr ? nullptr : new CheckedRunnable(runnable));
}

// QThreadPool::startOnReservedThread(std::function<void()>)
void __wrap__ZN11QThreadPool21startOnReservedThreadESt8functionIFvvEE(QThreadPool* pool,
                                                                      std::function<void()> work) {
    __wrap__ZN11QThreadPool21startOnReservedThreadEP9QRunnable(
        pool, work ? QRunnable::create(std::move(work)) : nullptr);
}

// QThreadPool::waitForDone(int)
bool __wrap__ZN11QThreadPool11waitForDoneEi(QThreadPool* pool, int msecs) {
    const bool done = __real__ZN11QThreadPool11waitForDoneEi(pool, msecs);
    __tsan_acquire(&corvane::dashboard::handBack);
    return done;
}

// QThread::start(QThread::Priority): a thread of ours (QThread::create, a subclass) is checked.
void __wrap__ZN7QThread5startENS_8PriorityE(QThread* thread, QThread::Priority priority) {
    {
        std::lock_guard lock(corvane::dashboard::oursMutex());
        corvane::dashboard::ours().insert(thread);
    }
    __real__ZN7QThread5startENS_8PriorityE(thread, priority);
}

// QThread::wait(QDeadlineTimer)
bool __wrap__ZN7QThread4waitE14QDeadlineTimer(QThread* thread, QDeadlineTimer deadline) {
    const bool ended = __real__ZN7QThread4waitE14QDeadlineTimer(thread, deadline);
    __tsan_acquire(&corvane::dashboard::handBack);
    return ended;
}

// QFutureInterfaceBase::waitForFinished()
void __wrap__ZN20QFutureInterfaceBase15waitForFinishedEv(QFutureInterfaceBase* future) {
    __real__ZN20QFutureInterfaceBase15waitForFinishedEv(future);
    __tsan_acquire(corvane::dashboard::futureKey(future));
    __tsan_acquire(&corvane::dashboard::handBack);
}

// QFutureInterfaceBase::waitForResult(int)
void __wrap__ZN20QFutureInterfaceBase13waitForResultEi(QFutureInterfaceBase* future, int index) {
    __real__ZN20QFutureInterfaceBase13waitForResultEi(future, index);
    __tsan_acquire(corvane::dashboard::futureKey(future));
    __tsan_acquire(&corvane::dashboard::handBack);
}

// QFutureInterfaceBase::reportFinished(), also QPromise::finish(): runs the continuations
// attached, which come after their attaching.
void __wrap__ZN20QFutureInterfaceBase14reportFinishedEv(QFutureInterfaceBase* future) {
    __tsan_release(corvane::dashboard::futureKey(future));
    __tsan_acquire(corvane::dashboard::futureKey(future));
    __real__ZN20QFutureInterfaceBase14reportFinishedEv(future);
}

// QFutureInterfaceBase::setContinuation(std::function<…>, QFutureInterfaceBasePrivate*), behind
// QFuture::then.
void __wrap__ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate(
    QFutureInterfaceBase* future, std::function<void(const QFutureInterfaceBase&)> continuation, void* data) {
    __tsan_release(corvane::dashboard::futureKey(future));
    __real__ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate(
        future, std::move(continuation), data);
}

// QFutureInterfaceBase::reportResultsReady(int, int), after a result is stored
void __wrap__ZN20QFutureInterfaceBase18reportResultsReadyEii(QFutureInterfaceBase* future, int begin,
                                                             int end) {
    __tsan_release(corvane::dashboard::futureKey(future));
    __real__ZN20QFutureInterfaceBase18reportResultsReadyEii(future, begin, end);
}

// QtConcurrent::ThreadEngineBase::run(), reached through the engines' tables of virtual
// functions, which our code instantiates (QtConcurrent::mapped, filtered, ...): every run of an
// engine, the ones the engine starts on further threads included, is checked. Each comes after
// the ones before it, and so after the engine's start.
void __wrap__ZN12QtConcurrent16ThreadEngineBase3runEv(QtConcurrent::ThreadEngineBase* engine) {
    corvane::dashboard::runChecked([engine] {
        __tsan_acquire(engine);
        __tsan_release(engine);
        __real__ZN12QtConcurrent16ThreadEngineBase3runEv(engine);
    });
}

// QMetaObject::invokeMethodImpl(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*),
// behind QMetaObject::invokeMethod with a function, as a continuation with a context calls it.
bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret) {
    void* const key = corvane::dashboard::queuedCallKey(object);
    __tsan_release(key);
    // Queued, the call is Qt's to hand over: the function object, which the receiving thread may
    // already have run and let go of when Qt gives up this thread's reference to it here, is
    // passed over on this side.
    const bool queued =
        type == Qt::QueuedConnection || type == Qt::BlockingQueuedConnection ||
        (type == Qt::AutoConnection && object != nullptr && object->thread() != QThread::currentThread());
    if (queued) __tsan_ignore_thread_begin();
    corvane::dashboard::queuing.push(key);
    const bool invoked =
        __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
            object, slot, type, ret);
    corvane::dashboard::queuing.pop();
    if (queued) __tsan_ignore_thread_end();
    return invoked;
}

// Named for the linker, which so keeps this file in every program with the dashboard.
void corvane_pass_over_qt_threads() {
    static QSignalSpyCallbackSet callbacks{corvane::dashboard::onSignal, nullptr,
                                           corvane::dashboard::onSignalEnd, nullptr};
    qt_register_signal_spy_callbacks(&callbacks);
    __sanitizer_install_malloc_and_free_hooks(corvane::dashboard::onAllocated, corvane::dashboard::onFreed);
    QInternal::registerCallback(QInternal::EventNotifyCallback, corvane::dashboard::onEvent);
}
}  // extern "C"

Q_CONSTRUCTOR_FUNCTION(corvane_pass_over_qt_threads)
#endif
