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

namespace {

// Reads an open file to its end, or up to one byte past `maxBytes`; false on a read error.
bool readToEnd(int fd, std::size_t maxBytes, std::string& bytes) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) return true;
    }
}

}  // namespace

std::optional<std::string> readRegularFileNoFollow(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // A FIFO or device in a meeting folder would block the reader or never end.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    if (!readToEnd(fd.get(), std::string::npos - 1, bytes)) return std::nullopt;
    return bytes;
}

BoundedFileRead readRegularFileWithin(const fs::path& path, std::size_t maxBytes, std::string& bytes) {
    const auto fail = [&path] {
        throw fs::filesystem_error("read", path, std::error_code(errno, std::generic_category()));
    };
    // Non-blocking, so that opening a FIFO never waits for a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) fail();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail();
    if (!S_ISREG(st.st_mode)) return BoundedFileRead::notRegularFile;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) return BoundedFileRead::tooLarge;
    bytes.clear();
    // The file may grow while it is read: the limit holds for what is read.
    if (!readToEnd(fd.get(), maxBytes, bytes)) fail();
    return bytes.size() > maxBytes ? BoundedFileRead::tooLarge : BoundedFileRead::read;
}

}  // namespace corvane
