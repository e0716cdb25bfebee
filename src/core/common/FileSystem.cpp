#include "core/common/FileSystem.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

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

}  // namespace corvane
