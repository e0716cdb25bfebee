#include "core/common/ProcessMemory.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/Sanitizers.hpp"

namespace corvane {
namespace {

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What one calendar read does to the heap, in miniature: 8 MiB built from blocks of one size,
// every page written, then all of it freed. Returns the minor faults the round took.
long round(std::size_t blockSize) {
    const long before = minorFaults();
    std::vector<void*> blocks;
    blocks.reserve(8 * 1024 * 1024 / blockSize);
    for (std::size_t made = 0; made < 8 * 1024 * 1024; made += blockSize) {
        void* block = std::malloc(blockSize);
        std::memset(block, 1, blockSize);
        blocks.push_back(block);
    }
    for (void* block : blocks) std::free(block);
    return minorFaults() - before;
}

// 8 MiB are 2,048 pages: a round that has to fault its memory in again takes about that many.
// The first round faults the heap in; the later ones find it kept.
TEST(KeepFreedHeapMemory, LaterRoundsReuseThePagesOfTheFirst) {
#if CORVANE_TEST_UNDER_ADDRESS_SANITIZER || CORVANE_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#endif
    keepFreedHeapMemory();
    for (const std::size_t blockSize : {std::size_t{4000}, std::size_t{8 * 1024 * 1024}}) {
        for (const bool ownThread : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "blocks of " << blockSize << (ownThread ? ", own thread" : ""));
            std::vector<long> faults;
            const auto rounds = [&] {
                for (int i = 0; i < 4; ++i) faults.push_back(round(blockSize));
            };
            if (ownThread) {
                std::thread(rounds).join();
            } else {
                rounds();
            }
            for (std::size_t i = 1; i < faults.size(); ++i) EXPECT_LT(faults[i], 200) << "round " << i + 1;
        }
    }
}

}  // namespace
}  // namespace corvane
