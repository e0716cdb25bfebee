#pragma once
// File-system questions and moves with one rule for errors, for every caller.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// Whether anything (even a dangling link) stands at the path. A question the system cannot
// answer (no access to the folder, say) counts as yes, so that the step that follows reports
// the real error instead of acting on a guess.
bool somethingExistsAt(const std::filesystem::path& path);

// Renames `from` to `to` unless something stands at `to`: false then, and nothing moved.
// Other failures throw std::filesystem::filesystem_error. On a file system without no-replace
// renames an existence check just before the rename stands in for the kernel's.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// What tells one version of a file from another without reading it: a file replaced by a rename
// has a new inode, one written in place a new size or modification time.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// None when nothing stands at the path (or it cannot be looked at); links are followed.
std::optional<FileVersion> fileVersion(const std::filesystem::path& path);

// The bytes of a regular file reached without following a link at its own name: none when
// nothing is there, when it is a link or not a regular file, or when it cannot be read.
std::optional<std::string> readRegularFileNoFollow(const std::filesystem::path& path);

// How a bounded read of a file someone chose ended.
enum class BoundedFileRead { read, notRegularFile, tooLarge };
// Reads the file at `path` (a link followed) into `bytes` when it is a regular file of at most
// `maxBytes`; a FIFO or a device is never waited on. Throws std::filesystem::filesystem_error
// when it cannot be opened or read.
BoundedFileRead readRegularFileWithin(const std::filesystem::path& path, std::size_t maxBytes,
                                      std::string& bytes);

}  // namespace corvane
