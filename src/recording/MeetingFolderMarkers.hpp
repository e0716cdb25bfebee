#pragma once
// The small files a recording's start leaves in its meeting folder beside the job id (the title
// and, for an automatic recording, the calendar metadata), and the clean-up of a cancelled one.
#include <filesystem>
#include <string>

#include "calendar/AutopilotRecordingMetadata.hpp"

namespace corvane {

// Writes the trimmed title (none when blank) and, when it holds anything, the metadata; each
// atomically. Throws when a file cannot be written.
void writeMeetingMarkers(const std::filesystem::path& folder, const std::string& title,
                         const AutopilotRecordingMetadata& metadata);

// Removes a cancelled recording's meeting folder when nothing but the markers written at its
// start is left in it; anything else there (audio a failed clean-up left, a user's file) keeps it.
void removeFolderLeftEmpty(const std::filesystem::path& folder);

}  // namespace corvane
