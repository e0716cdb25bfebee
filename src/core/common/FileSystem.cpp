#include "core/common/FileSystem.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/common/UniqueFd.hpp"

namespace corvane {
namespace fs = std::filesystem;

bool somethingExistsAt(const fs::path& path) {
    std::error_code ec;
    // A missing entry or a missing folder on the way reads as not_found; any other failure
    // leaves the type unknown, which counts as something.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS) {
        std::error_code ec;
        if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
            // Unlike the question above, a move cannot go on with an unanswered one.
            if (ec) throw fs::filesystem_error("move", from, to, ec);
            return false;
        }
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
    }
    throw fs::filesystem_error("move", from, to, std::error_code(errno, std::generic_category()));
}

std::optional<FileVersion> fileVersion(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileVersion{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<std::string> readRegularFileNoFollow(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // A FIFO or device in a meeting folder would block the reader or never end.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace corvane
