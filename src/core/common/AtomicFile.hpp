#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::filesystem::perms kPrivateFilePerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr std::filesystem::perms kPrivateDirectoryPerms = std::filesystem::perms::owner_all;

// Replaces `path` whole or not at all: readers never see a half-written file, and a crash
// leaves either the old or the new contents. Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         std::filesystem::perms mode = kPrivateFilePerms);

// The same for contents made piece by piece: `produce` hands each piece to the sink it is
// given. Whatever `produce` throws leaves `path` as it was and propagates.
using AtomicFileSink = std::function<void(std::string_view)>;
void writeFileAtomically(const std::filesystem::path& path,
                         const std::function<void(const AtomicFileSink&)>& produce,
                         std::filesystem::perms mode = kPrivateFilePerms);

// The file's bytes, or none when it does not exist. Other failures throw filesystem_error.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);

}  // namespace corvane
