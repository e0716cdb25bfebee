#pragma once
#include <filesystem>
#include <vector>

namespace corvane {

// Creates `dir` and its missing parents, each new one with mode 0700: what the program keeps
// (recordings, transcripts, logs) is for its user only. Existing folders keep their mode.
// Returns the folders it created, outermost first. Throws std::filesystem::filesystem_error.
std::vector<std::filesystem::path> createPrivateDirectories(const std::filesystem::path& dir);

}  // namespace corvane
