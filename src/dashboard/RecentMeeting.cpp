/*
 * Decides whether a meeting's folder is still in use, first by its status, then by an
 * "_inprogress" name that no finished job claims.
 */
#include "dashboard/RecentMeeting.hpp"

#include "core/storage/Job.hpp"

namespace corvane {

bool isBusyMeetingStatus(std::string_view status) {
    return status == JobStatus::recording || status == JobStatus::recorded ||
           status == JobStatus::processing || status == JobStatus::summarizing;
}

bool RecentMeeting::isBusy() const {
    return isBusyMeetingStatus(status) ||
           (!claimedByFinishedJob && folderURL.filename().string().find("_inprogress") != std::string::npos);
}

}  // namespace corvane
