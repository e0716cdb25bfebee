#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A writer killed mid-write leaves its temporary behind; the next write of the same file
// removes it, while a temporary still held by a live writer, another file's temporaries
// and look-alike names stay.
TEST(AtomicFileLeftovers, NextWriteRemovesWhatDeadWritersLeftAndNothingElse) {
    test::TempDir dir;
    // What a writer killed after creating its temporary leaves: an unlocked file.
    std::ofstream(dir / ".jobs.json.tmp-0123456789ab") << "half";
    std::ofstream(dir / ".jobs.json.tmp-ba9876543210") << "half";
    std::ofstream(dir / ".settings.json.tmp-0123456789ab") << "other target";
    std::ofstream(dir / ".jobs.json.tmp-short") << "not ours";
    // A writer still at work in another process holds its lock.
    const auto busy = dir / ".jobs.json.tmp-aaaaaaaaaaaa";
    std::ofstream(busy) << "in progress";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(busy.c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    writeFileAtomically(dir / "jobs.json", "new");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(readFileIfExists(dir / "jobs.json"), "new");
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{".jobs.json.tmp-aaaaaaaaaaaa", ".jobs.json.tmp-short",
                                        ".settings.json.tmp-0123456789ab", "jobs.json"}));
}

// Writers of one file in many threads never take each other's temporaries for leftovers.
TEST(AtomicFileLeftovers, ConcurrentWritersOfOneFileAllSucceed) {
    test::TempDir dir;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                try {
                    writeFileAtomically(dir / "state.json", std::to_string(t) + ":" + std::to_string(i));
                } catch (const fs::filesystem_error&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace corvane
