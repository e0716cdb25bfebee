#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// One meeting folder in the dashboard's meetings list.
struct RecentMeeting {
    std::string id;  // the folder's path
    std::string title;
    // The start read from the folder name; none when the name does not parse.
    std::optional<std::chrono::system_clock::time_point> timestamp;
    // "recording" and "processing" mark a meeting that is not finished yet.
    std::string status;
    std::filesystem::path folderURL;
    std::optional<std::filesystem::path> summaryURL;
    std::optional<std::string> jobId;
    // Finished, and the folder's name is not yet the one the completed-folder rule gives it.
    bool needsFolderRename = false;

    // Rename, delete and a repeated summary are offered only for a finished meeting.
    bool canDelete() const { return status != "recording" && status != "processing"; }
    bool operator==(const RecentMeeting&) const = default;
};

}  // namespace corvane
