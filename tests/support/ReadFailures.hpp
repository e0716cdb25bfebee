#pragma once
// Real ways for the read of a stored file to fail while the file itself is fine or unknown,
// as opposed to content that does not decode. Each is a kernel error, not a mock.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

enum class ReadFailure {
    descriptorLimit,  // EMFILE: the process is at its descriptor limit
    ioError,          // EIO: the file is a link to /proc/self/mem, whose first page is unmapped
    folderInPlace,    // EISDIR: a folder stands where the file should be
};

inline std::string describe(ReadFailure failure) {
    switch (failure) {
        case ReadFailure::descriptorLimit:
            return "descriptor limit";
        case ReadFailure::ioError:
            return "I/O error";
        case ReadFailure::folderInPlace:
            return "folder in place";
    }
    return "?";
}

// Holds every free descriptor under a lowered soft limit until destroyed, then gives both back.
class DescriptorsExhausted {
  public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (const int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> held_;
};

// Makes reads of `file` fail as `failure` says, for as long as the result lives. The
// descriptor limit leaves the file as it is; the other two replace it.
inline std::unique_ptr<DescriptorsExhausted> makeReadsFail(ReadFailure failure,
                                                           const std::filesystem::path& file) {
    switch (failure) {
        case ReadFailure::descriptorLimit:
            return std::make_unique<DescriptorsExhausted>();
        case ReadFailure::ioError:
            std::filesystem::remove(file);
            std::filesystem::create_symlink("/proc/self/mem", file);
            return nullptr;
        case ReadFailure::folderInPlace:
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
            return nullptr;
    }
    return nullptr;
}

// The descriptor limit comes last. UBSan checks an object's dynamic type against the type a call
// takes it for (its vptr check) by reading the object's vtable the first time it meets the pair,
// and reads it through a pipe, which cannot be opened at the limit: the check then takes any
// object for one with an invalid vtable. The other failures throw the same errors first.
inline const std::vector<ReadFailure> kAllReadFailures{ReadFailure::ioError, ReadFailure::folderInPlace,
                                                       ReadFailure::descriptorLimit};

}  // namespace corvane::test
