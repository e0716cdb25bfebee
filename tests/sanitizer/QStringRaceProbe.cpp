// A race of our own on a Qt value, left in on purpose: one thread appends to a QString while
// another reads its last character, with nothing ordering the two. Under the thread sanitizer
// with the project's suppressions this must be reported: a suppression that hid it would hide
// every string, list or byte array we share wrongly. The string never moves (its capacity is
// reserved), so what is reported is the race itself, not a read of freed memory.
//
// The writer runs wherever our code may run: "thread", a standard thread of ours; "adopted", a
// standard thread that makes a QObject and asks Qt for its QThread first (Qt adopts it, and sends
// its "finished" from it as it ends); "pool", a dashboard task on a pool thread; "global", a
// function on Qt's shared pool; "concurrent", QtConcurrent::run; "qthread", QThread::create;
// "posted", the making of an event posted from a standard thread (postMadeEvent). The sanitizer
// build passes over the threads Qt starts but for our code on them: it must be checked there.
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QThread>
#include <QThreadPool>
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Shared shared;
    shared.text.reserve(3 * kAppends + 16);
    QObject receiver;
    const auto waitForWriter = argc == 2 ? startWriter(argv[1], shared, receiver) : nullptr;
    if (!waitForWriter) {
        std::fprintf(stderr, "usage: %s thread|adopted|pool|global|concurrent|qthread|posted\n", argv[0]);
        return 2;
    }
    const unsigned sum = readWhileWritten(shared);
    waitForWriter();
    std::printf("read %u\n", sum);
    return 0;
}
