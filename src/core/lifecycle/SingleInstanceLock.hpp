#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/common/Error.hpp"
#include "core/common/UniqueFd.hpp"

namespace corvane {

// Keeps a second instance of the application from running for the same user: an exclusive
// flock on "~/corvane/.app.lock", held for as long as the object lives. The kernel drops it
// with the process, so a crash leaves only the empty file behind.
class SingleInstanceLock {
  public:
    class LockError : public CorvaneError {
      public:
        enum class Kind { openFailed, alreadyRunning };

        static LockError openFailed(std::string path, int errorNumber);
        static LockError alreadyRunning();

        Kind kind() const { return kind_; }
        const std::string& path() const { return path_; }  // empty for alreadyRunning
        int errorNumber() const { return errno_; }         // 0 for alreadyRunning

        bool operator==(const LockError& other) const {
            return kind_ == other.kind_ && path_ == other.path_ && errno_ == other.errno_;
        }

      private:
        LockError(Kind kind, std::string path, int errorNumber, const std::string& description);
        Kind kind_;
        std::string path_;
        int errno_;
    };

    // Creates "corvane" in the home folder (mode 0700) when missing, opens or creates the lock
    // file (0600) and locks it without waiting. Throws LockError, or the file system's error
    // when the folder cannot be made. `homeDirectoryURL` none means the current user's.
    static SingleInstanceLock acquire(std::optional<std::filesystem::path> homeDirectoryURL = std::nullopt);

    ~SingleInstanceLock();
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    const std::filesystem::path& lockFileURL() const { return lockFileURL_; }
    int fileDescriptor() const { return fileDescriptor_.get(); }

  private:
    SingleInstanceLock(std::filesystem::path lockFileURL, UniqueFd fileDescriptor);
    void release() noexcept;

    std::filesystem::path lockFileURL_;
    UniqueFd fileDescriptor_;
};

}  // namespace corvane
