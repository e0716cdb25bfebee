/*
 * Guards against a second instance with a non-blocking exclusive flock. acquire() makes the
 * folder, opens the file and locks it, then moves the descriptor into the returned object, which
 * unlocks on destruction. Moving the object passes the lock on.
 */
#include "core/lifecycle/SingleInstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/common/HomeDirectory.hpp"
#include "core/common/PrivateDirectories.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLockFileName = ".app.lock";
}

SingleInstanceLock::LockError::LockError(Kind kind, std::string path, int errorNumber,
                                         const std::string& description)
    : CorvaneError(description), kind_(kind), path_(std::move(path)), errno_(errorNumber) {}

SingleInstanceLock::LockError SingleInstanceLock::LockError::openFailed(std::string path, int errorNumber) {
    // Built before `path` is moved into the error, since the text needs it.
    const std::string description = "Could not lock " + path + ": " + std::strerror(errorNumber);
    return LockError(Kind::openFailed, std::move(path), errorNumber, description);
}

SingleInstanceLock::LockError SingleInstanceLock::LockError::alreadyRunning() {
    return LockError(Kind::alreadyRunning, {}, 0, "Another instance is already running.");
}

SingleInstanceLock SingleInstanceLock::acquire(std::optional<fs::path> homeDirectoryURL) {
    const fs::path folder = (homeDirectoryURL ? *homeDirectoryURL : currentHomeDirectory()) / "corvane";
    // O_CREAT makes the file but not its folder, so this comes first.
    createPrivateDirectories(folder);
    fs::path lockFile = folder / kLockFileName;

    // Close-on-exec: a child process (stt, ffmpeg) must not keep the lock alive after we end.
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) throw LockError::openFailed(lockFile.string(), errno);
    // The lock belongs to this open file, not to the process, so a second acquire() in the same
    // process also ends in alreadyRunning.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, before another call can change errno.
        const int err = errno;
        if (err == EWOULDBLOCK) throw LockError::alreadyRunning();
        throw LockError::openFailed(lockFile.string(), err);
    }
    return SingleInstanceLock(std::move(lockFile), std::move(fd));
}

SingleInstanceLock::SingleInstanceLock(fs::path lockFileURL, UniqueFd fileDescriptor)
    : lockFileURL_(std::move(lockFileURL)), fileDescriptor_(std::move(fileDescriptor)) {}

SingleInstanceLock::~SingleInstanceLock() {
    release();
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : lockFileURL_(std::move(other.lockFileURL_)), fileDescriptor_(std::move(other.fileDescriptor_)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        // Our own lock is given up before the other's is taken over; the self-check above keeps a
        // self-move from dropping it.
        release();
        lockFileURL_ = std::move(other.lockFileURL_);
        fileDescriptor_ = std::move(other.fileDescriptor_);
    }
    return *this;
}

// The explicit unlock works even if a forked child still holds a copy of the descriptor, where
// closing alone would not. The file stays on disk.
void SingleInstanceLock::release() noexcept {
    if (!fileDescriptor_) return;
    ::flock(fileDescriptor_.get(), LOCK_UN);
    fileDescriptor_.reset();
}

}  // namespace corvane
