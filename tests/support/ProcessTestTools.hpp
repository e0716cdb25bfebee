#pragma once
// Small pieces the tests of child processes share: a shell script made runnable, a file read
// whole, and whether a process is still there.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// The file's text; empty when there is none.
inline std::string readFile(const std::filesystem::path& path) {
    return readFileIfExists(path).value_or("");
}

// `folder/name`, a /bin/sh script with `body`, runnable by its owner.
inline std::filesystem::path writeScript(const TempDir& folder, const std::string& name,
                                         const std::string& body) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A zombie still counts: it is gone once its parent has waited for it.
inline bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// Runs `body` in a child as the unprivileged user nobody, for whom a file's mode can refuse a
// read (it refuses root nothing), with `tree` handed to that user first; the child's exit
// status, 0 for a body that returns 0, 10 where it could not become that user, -1 for a child
// that did not exit. Run by anyone else, the child keeps their user.
inline int exitStatusAsNobody(const std::filesystem::path& tree, const std::function<int()>& body) {
    constexpr uid_t kNobody = 65534;
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        if (::chown(tree.c_str(), kNobody, kNobody) != 0) return -1;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (asRoot &&
            (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(10);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace corvane::test
