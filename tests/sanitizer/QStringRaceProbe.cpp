// A race of our own on a Qt value, left in on purpose: one thread appends to a QString while
// another reads its last character, with nothing ordering the two. Under the thread sanitizer
// with the project's suppressions this must be reported: a suppression that hid it would hide
// every string, list or byte array we share wrongly. The string never moves (its capacity is
// reserved), so what is reported is the race itself, not a read of freed memory.
//
// The writer runs wherever our code may run: "thread", a standard thread of ours; "adopted", a
// standard thread that makes a QObject and asks Qt for its QThread first (Qt adopts it, and sends
// its "finished" from it as it ends); "pool", a dashboard task on a pool thread; "global", a
// function on Qt's shared pool; "concurrent", QtConcurrent::run; "mapped", the function
// QtConcurrent::mapped calls on each item; "mapped-then", a continuation of mapped's future that
// runs on the engine's last thread as it finishes; "qthread", QThread::create; "posted", the
// making of an event posted from a standard thread (postMadeEvent). The sanitizer build passes
// over the threads Qt starts but for our code on them: it must be checked there. In "handback" a
// dashboard task writes and ends, and the reader reads only later, from a timer: an event taken
// up after a task is not ordered after it.
//
// The controls are ordered and must report nothing: "queued", a write, then a queued signal
// into a QThread of ours whose slot reads, both under a QMutex; "continued", a write in
// QtConcurrent::run read by the continuation Qt posts to the application's thread; "waited",
// QtConcurrent::run(f).waitForFinished() with nothing shared, many times over; "mapped-waited",
// the same with mapped over many items and a continuation, whose engine its last thread tears
// down; "exit", signals sent and blocks allocated by a static destructor, after the main thread's
// own destructors ran.
#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/PostedWork.hpp"

namespace {

constexpr int kAppends = 200000;

// The flags are relaxed: they order nothing, so the sanitizer sees no edge between the threads.
struct Shared {
    QString text = QStringLiteral("x");
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

void appendPieces(Shared& shared) {
    shared.started.store(true, std::memory_order_relaxed);
    const QString piece = QStringLiteral("abc");
    for (int i = 0; i < kAppends; ++i) shared.text.append(piece);
    shared.finished.store(true, std::memory_order_relaxed);
}

__attribute__((noinline)) unsigned readLastCharacter(const QString& text) {
    return text.isEmpty() ? 0u : text.at(text.size() - 1).unicode();
}

// Reads for as long as the writer writes, however the two threads are scheduled.
unsigned readWhileWritten(Shared& shared) {
    while (!shared.started.load(std::memory_order_relaxed)) {
    }
    unsigned sum = 0;
    while (!shared.finished.load(std::memory_order_relaxed)) sum += readLastCharacter(shared.text);
    return sum;
}

// Starts the writer in one of the modes and returns how to wait for it.
std::function<void()> startWriter(const std::string& mode, Shared& shared, QObject& receiver) {
    auto write = [&shared] { appendPieces(shared); };
    if (mode == "thread") {
        auto writer = std::make_shared<std::thread>(write);
        return [writer] { writer->join(); };
    }
    if (mode == "adopted") {
        auto writer = std::make_shared<std::thread>([write] {
            const QObject madeHere;
            [[maybe_unused]] QThread* const adopted = QThread::currentThread();
            write();
        });
        return [writer] { writer->join(); };
    }
    if (mode == "pool") {
        corvane::dashboard::detail::startOn(corvane::dashboard::workers(), write);
        return [] { corvane::dashboard::workers()->waitForDone(); };
    }
    if (mode == "global") {
        QThreadPool::globalInstance()->start(write);
        return [] { QThreadPool::globalInstance()->waitForDone(); };
    }
    if (mode == "concurrent") {
        auto future = std::make_shared<QFuture<void>>(QtConcurrent::run(write));
        return [future] { future->waitForFinished(); };
    }
    if (mode == "mapped") {
        auto future = std::make_shared<QFuture<int>>(QtConcurrent::mapped(QList<int>{0}, [write](int) {
            write();
            return 0;
        }));
        return [future] { future->waitForFinished(); };
    }
    if (mode == "mapped-then") {
        // The item waits for the continuation to be attached, so the continuation runs on the
        // engine's last thread as the engine finishes, not on the thread that attaches it.
        auto attached = std::make_shared<std::atomic<bool>>(false);
        const auto item = [attached](int) {
            while (!attached->load(std::memory_order_relaxed)) {
            }
            return 0;
        };
        auto future = std::make_shared<QFuture<void>>(
            QtConcurrent::mapped(QList<int>{0}, item).then([write](const QFuture<int>&) { write(); }));
        attached->store(true, std::memory_order_relaxed);
        return [future] { future->waitForFinished(); };
    }
    if (mode == "qthread") {
        std::shared_ptr<QThread> writer(QThread::create(write));
        writer->start();
        return [writer] { writer->wait(); };
    }
    if (mode == "posted") {
        auto writer = std::make_shared<std::thread>([write, &receiver] {
            corvane::postMadeEvent(&receiver, [write] {
                write();
                return new QEvent(QEvent::User);
            });
        });
        return [writer] {
            writer->join();
            QCoreApplication::sendPostedEvents();
        };
    }
    return {};
}

// A dashboard task writes and ends; the application's thread reads only later, from a timer.
unsigned readAfterHandBack(Shared& shared) {
    corvane::dashboard::detail::startOn(corvane::dashboard::workers(), [&shared] { appendPieces(shared); });
    while (!shared.finished.load(std::memory_order_relaxed)) {
    }
    unsigned sum = 0;
    QTimer::singleShot(20, [&] {
        sum = readLastCharacter(shared.text);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    corvane::dashboard::workers()->waitForDone();
    return sum;
}

// The controls: ordered, so nothing may be reported.
unsigned readQueuedIntoThread(Shared& shared) {
    QMutex mutex;
    QThread thread;
    QObject sender;
    QObject receiver;
    receiver.moveToThread(&thread);
    unsigned sum = 0;
    QObject::connect(
        &sender, &QObject::objectNameChanged, &receiver,
        [&](const QString&) {
            const QMutexLocker locked(&mutex);
            sum += readLastCharacter(shared.text);
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread.start();
    {
        const QMutexLocker locked(&mutex);
        appendPieces(shared);
    }
    sender.setObjectName(QStringLiteral("written"));
    thread.wait();
    return sum;
}

unsigned readInContinuation(Shared& shared) {
    unsigned sum = 0;
    QObject context;
    QtConcurrent::run([&shared] { appendPieces(shared); }).then(&context, [&] {
        sum = readLastCharacter(shared.text);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return sum;
}

unsigned waitForIdleTasks() {
    for (int run = 0; run < 50; ++run) QtConcurrent::run([] {}).waitForFinished();
    return 0;
}

// Engines over many items, so several threads share each and the last one tears it down. The
// items wait for the continuation to be attached, so it runs there too as the engine finishes
// (the build orders a continuation after its attaching only when it was attached before the
// future began to finish), and the application's thread lets go of the engine's future last.
unsigned waitForIdleMaps() {
    const QList<int> items(64);
    const auto count = [](const QFuture<int>& mapped) { return mapped.resultCount(); };
    for (int run = 0; run < 50; ++run) {
        std::atomic<bool> attached{false};
        const auto increment = [&attached](int item) {
            while (!attached.load(std::memory_order_relaxed)) {
            }
            return item + 1;
        };
        QFuture<int> mapped = QtConcurrent::mapped(items, increment);
        QFuture<int> counted = mapped.then(count);
        attached.store(true, std::memory_order_relaxed);
        counted.waitForFinished();
    }
    return 0;
}

// Sends a signal at exit, as Qt's and the libraries' static destructors do.
struct SignalAtExit {
    ~SignalAtExit() {
        QObject late;
        late.setObjectName(QStringLiteral("late"));
    }
};

unsigned signalBeforeAndAtExit() {
    static SignalAtExit atExit;
    QObject early;
    early.setObjectName(QStringLiteral("early"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Shared shared;
    shared.text.reserve(3 * kAppends + 16);
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "handback" || mode == "queued" || mode == "continued" || mode == "waited" ||
        mode == "mapped-waited" || mode == "exit") {
        const unsigned sum = mode == "handback"        ? readAfterHandBack(shared)
                             : mode == "queued"        ? readQueuedIntoThread(shared)
                             : mode == "continued"     ? readInContinuation(shared)
                             : mode == "waited"        ? waitForIdleTasks()
                             : mode == "mapped-waited" ? waitForIdleMaps()
                                                       : signalBeforeAndAtExit();
        std::printf("read %u\n", sum);
        return 0;
    }
    QObject receiver;
    const auto waitForWriter = startWriter(mode, shared, receiver);
    if (!waitForWriter) {
        std::fprintf(stderr,
                     "usage: %s thread|adopted|pool|global|concurrent|mapped|mapped-then|qthread|posted"
                     "|handback|queued|continued|waited|mapped-waited|exit\n",
                     argv[0]);
        return 2;
    }
    const unsigned sum = readWhileWritten(shared);
    waitForWriter();
    std::printf("read %u\n", sum);
    return 0;
}
