#pragma once
// Small pieces the tests of child processes share: a shell script made runnable, a file read
// whole, and whether a process is still there.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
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

}  // namespace corvane::test
