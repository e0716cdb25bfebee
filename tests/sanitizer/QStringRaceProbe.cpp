// A race of our own on a Qt value, left in on purpose: one thread appends to a QString while
// another reads its last character, with nothing ordering the two. Under the thread sanitizer
// with the project's suppressions this must be reported: a suppression that hid it would hide
// every string, list or byte array we share wrongly. The string never moves (its capacity is
// reserved), so what is reported is the race itself, not a read of freed memory.
//
// "thread": the writer is a standard thread of ours. "pool": the writer is a dashboard task on a
// pool thread, which the sanitizer build passes over outside our tasks: our task must still be
// checked there.
#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "dashboard/DashboardWorkers.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "thread") != 0 && std::strcmp(argv[1], "pool") != 0)) {
        std::fprintf(stderr, "usage: %s thread|pool\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    Shared shared;
    shared.text.reserve(3 * kAppends + 16);
    unsigned sum = 0;
    if (std::strcmp(argv[1], "thread") == 0) {
        std::thread writer(appendPieces, std::ref(shared));
        sum = readWhileWritten(shared);
        writer.join();
    } else {
        corvane::dashboard::detail::startOn(corvane::dashboard::workers(),
                                            [&shared] { appendPieces(shared); });
        sum = readWhileWritten(shared);
        corvane::dashboard::workers()->waitForDone();
    }
    std::printf("read %u\n", sum);
    return 0;
}
