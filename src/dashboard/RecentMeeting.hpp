#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// One row of the meetings list: a meeting folder as the dashboard shows it and acts on it.
struct RecentMeeting {
    std::string id;  // the folder's full path
    std::string title;
    std::optional<std::chrono::system_clock::time_point> timestamp;  // from the folder name's stamp
    std::string status;
    std::filesystem::path folderURL;
    std::optional<std::filesystem::path> summaryURL;  // present when summary.md was read
    std::optional<std::string> jobId;
    // Why its job ended failed or partial, as the job records it (each summary provider's short
    // reason, in order, for a summary that could not be made); empty otherwise.
    std::string statusDetail;
    // Its job told of audio the tracks lack: stretches the capture lost and filled with silence,
    // a device that went or starved, a track that could not be written or stopped early. Audio
    // that was only quiet is none of these.
    bool hasAudioGaps = false;
    bool needsFolderRename = false;
    // The job that names this folder (by meeting id, the id in the name or the job-id marker)
    // has ended: a name still marked "_inprogress" is then only what a failed or partial run
    // left behind.
    bool claimedByFinishedJob = false;

    // Whether the pipeline may still need the folder: a job at work on it (recording,
    // recorded, processing, summarizing), or a name still marked "_inprogress" that no finished
    // job claims (start-up recovery adopts such a folder). A busy meeting is neither deleted,
    // moved nor summarised again.
    bool isBusy() const;
    bool canDelete() const { return !isBusy(); }

    bool operator==(const RecentMeeting&) const = default;
};

// A list of rows as a refresh made it: shared between the loader, the worker and the view model,
// and never changed once made, so a steady refresh hands on the same list without copying it.
using RecentMeetingRows = std::shared_ptr<const std::vector<RecentMeeting>>;

inline RecentMeetingRows sharedRows(std::vector<RecentMeeting> rows = {}) {
    return std::make_shared<const std::vector<RecentMeeting>>(std::move(rows));
}

// The job statuses during which a meeting's folder is still in use.
bool isBusyMeetingStatus(std::string_view status);

}  // namespace corvane
