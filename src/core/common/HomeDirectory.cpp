/*
 * Finds the user's home folder and shortens paths beneath it for display. The other two functions
 * build on currentHomeDirectory() and turn its exception into a fallback.
 */
#include "core/common/HomeDirectory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace corvane {

std::filesystem::path currentHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir)
        return result->pw_dir;
    throw std::runtime_error("The current user has no home folder");
}

std::filesystem::path currentHomeDirectoryOrWorkingDirectory() {
    try {
        return currentHomeDirectory();
    } catch (const std::exception&) {
        // If this fails too, the result is an empty path rather than an exception.
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }
}

std::string abbreviatedPath(const std::filesystem::path& path) {
    std::filesystem::path home;
    try {
        home = currentHomeDirectory().lexically_normal();
    } catch (const std::exception&) {
        return path.string();
    }
    const auto relative = path.lexically_normal().lexically_relative(home);
    // With home /home/u, /home/u/a/b gives "a/b" and becomes "~/a/b"; /home/v gives "../v" and
    // stays whole. A relative path against an absolute home gives an empty result.
    if (relative.empty() || *relative.begin() == "..") return path.string();
    if (relative == ".") return "~";
    return (std::filesystem::path("~") / relative).string();
}

}  // namespace corvane
