/*
 * Checks that one home folder admits one holder of the instance lock at a time, and that the lock
 * ends with its owner, whether the owner is destroyed or killed. Rival instances are real forked
 * processes: a child tries the lock and reports the outcome as its exit code, which the parent
 * collects with waitpid. Every case has a temporary home of its own, so no lock file is shared
 * between cases. The last two cases put the wrong kind of entry at the file's or the folder's path
 * and check which error comes out.
 */
#include "core/lifecycle/SingleInstanceLock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// Exit codes of the child; none is 0 or 1, so an ordinary exit of the program cannot pass for one
// of these outcomes.
enum ChildResult { acquired = 10, alreadyRunning = 11, otherError = 12 };

// What `acquire` gives in a separate process: another instance, as far as flock can tell.
int acquireInChild(const fs::path& home) {
    // The child has to end in _exit: returning from here would run the remaining tests a second
    // time, and exit would flush stdio buffers copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = otherError;
        try {
            const auto lock = SingleInstanceLock::acquire(home);
            code = acquired;
        } catch (const SingleInstanceLock::LockError& e) {
            if (e == SingleInstanceLock::LockError::alreadyRunning()) code = alreadyRunning;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which equals no ChildResult.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    // 01000 lies outside the 0777 mask, so a failed stat cannot match an expected mode.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

TEST(SingleInstanceLock, FirstAcquireMakesAPrivateFolderAndEmptyLockFile) {
    test::TempDir home;
    const auto lock = SingleInstanceLock::acquire(home.path());
    EXPECT_EQ(lock.lockFileURL(), home / "corvane" / ".app.lock");
    EXPECT_EQ(modeOf(home / "corvane"), 0700u);
    EXPECT_EQ(modeOf(lock.lockFileURL()), 0600u);
    EXPECT_EQ(fs::file_size(lock.lockFileURL()), 0u);
}

TEST(SingleInstanceLock, ASecondProcessIsAlreadyRunningUntilTheLockIsDestroyed) {
    test::TempDir home;
    {
        auto lock = SingleInstanceLock::acquire(home.path());
        EXPECT_EQ(acquireInChild(home.path()), alreadyRunning);
        // Another open file description in this process is refused as well.
        EXPECT_THROW(SingleInstanceLock::acquire(home.path()), SingleInstanceLock::LockError);
        auto moved = std::move(lock);  // moving keeps the one lock
        EXPECT_EQ(acquireInChild(home.path()), alreadyRunning);
    }
    // Both the moved-from and the moved-to object are gone by now.
    EXPECT_EQ(acquireInChild(home.path()), acquired);
    EXPECT_NO_THROW(SingleInstanceLock::acquire(home.path()));
}

TEST(SingleInstanceLock, AnInstanceThatDiedLeavesNoLockBehind) {
    test::TempDir home;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const auto lock = SingleInstanceLock::acquire(home.path());
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has the lock; without this wait the checks below could run first and
    // take it themselves.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(acquireInChild(home.path()), alreadyRunning);
    try {
        SingleInstanceLock::acquire(home.path());
        ADD_FAILURE() << "acquired a lock another process holds";
    } catch (const SingleInstanceLock::LockError& e) {
        EXPECT_EQ(e.kind(), SingleInstanceLock::LockError::Kind::alreadyRunning);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The file outlives its owner, so its presence alone must not count as a running instance.
    EXPECT_TRUE(fs::exists(home / "corvane" / ".app.lock"));
    EXPECT_NO_THROW(SingleInstanceLock::acquire(home.path()));
}

TEST(SingleInstanceLock, AFolderInPlaceOfTheFileFailsToOpen) {
    test::TempDir home;
    fs::create_directories(home / "corvane" / ".app.lock");
    const std::string path = (home / "corvane" / ".app.lock").string();
    try {
        SingleInstanceLock::acquire(home.path());
        ADD_FAILURE() << "locked a folder";
    } catch (const SingleInstanceLock::LockError& e) {
        EXPECT_EQ(e, SingleInstanceLock::LockError::openFailed(path, EISDIR));
    }
}

TEST(SingleInstanceLock, AFileInPlaceOfTheFolderIsTheFileSystemsError) {
    test::TempDir home;
    { std::ofstream(home / "corvane") << "x"; }
    // The folder's error comes through as it is, not wrapped in a LockError.
    EXPECT_THROW(SingleInstanceLock::acquire(home.path()), fs::filesystem_error);
}

}  // namespace
}  // namespace corvane
