/*
 * Creates a folder path in two passes: walk up to the nearest existing folder, then make the
 * missing ones from the outermost inwards.
 */
#include "core/common/PrivateDirectories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace corvane {
namespace fs = std::filesystem;

std::vector<fs::path> createPrivateDirectories(const fs::path& dir) {
    std::vector<fs::path> missing;
    // A relative path ends at the empty parent, an absolute one at the root, which is its own
    // parent.
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::vector<fs::path> created;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) {
            created.push_back(*it);
            continue;
        }
        // Saved at once, since the folder check below may change errno.
        const int err = errno;
        std::error_code ec;
        // Someone else made it in the meantime: fine, as long as it is a folder.
        if (err == EEXIST && fs::is_directory(*it, ec)) continue;
        // Folders made before the failure stay in place.
        throw fs::filesystem_error("create directory", *it, std::error_code(err, std::generic_category()));
    }
    return created;
}

}  // namespace corvane
