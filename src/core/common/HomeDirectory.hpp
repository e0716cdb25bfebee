#pragma once
#include <filesystem>

namespace corvane {

// The current user's home folder: $HOME when set, else the password database's entry.
// Throws std::runtime_error when neither names one.
std::filesystem::path currentHomeDirectory();

}  // namespace corvane
