#pragma once
#include <filesystem>
#include <string>

namespace corvane {

// The current user's home folder: $HOME when set, else the password database's entry.
// Throws std::runtime_error when neither names one.
std::filesystem::path currentHomeDirectory();

// The same, or the working folder when the user has none: for services that must not fail
// when they are built (the log, the settings store, the language file).
std::filesystem::path currentHomeDirectoryOrWorkingDirectory();

// A path under the home folder as "~/…", so that log lines and messages do not spell out the
// user name; any other path, or any path when there is no home folder, as it is.
std::string abbreviatedPath(const std::filesystem::path& path);

}  // namespace corvane
