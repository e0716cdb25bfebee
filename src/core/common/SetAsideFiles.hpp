#pragma once
// Files that could not be read and were moved aside so that nothing overwrites them: the user
// is told which file went where and what to do, not only the log. The stores record them as
// they happen (often before any window or notification exists); the notifier, once there,
// hears the earlier ones and every later one.
#include <filesystem>
#include <functional>
#include <string>

namespace corvane {

// `legacySettings`: a settings file of the older flat form, replaced by the defaults.
enum class SetAsideFileKind { settings, legacySettings, jobs };

struct SetAsideFile {
    SetAsideFileKind kind;
    std::filesystem::path copy;  // where the file went
};

// Thread-safe. The handler runs on the recording thread (or, for earlier files, the one that
// installs it), outside the lock.
void recordSetAsideFile(SetAsideFileKind kind, const std::filesystem::path& copy);
void setSetAsideFileHandler(std::function<void(const SetAsideFile&)> handler);

}  // namespace corvane
