/*
 * Writes the title and metadata markers into a meeting folder, and takes the folder away again
 * when nothing else is in it. Both halves rely on the same file names: a marker missing from the
 * clean-up's list counts as foreign content and keeps the folder. The job id marker is on that
 * list although it is not written here.
 */
#include "recording/MeetingFolderMarkers.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/storage/StorageServiceProtocol.hpp"

namespace corvane {

namespace {

std::string trimmedTitle(const std::string& title) {
    constexpr std::string_view kWhitespace = " \t\n\r\v\f";
    const auto first = title.find_first_not_of(kWhitespace);
    // A blank title has no such character; the empty result makes the caller write no title file.
    if (first == std::string::npos) return {};
    const auto last = title.find_last_not_of(kWhitespace);
    return title.substr(first, last - first + 1);
}

}  // namespace

void writeMeetingMarkers(const std::filesystem::path& folder, const std::string& title,
                         const AutopilotRecordingMetadata& metadata) {
    if (const auto trimmed = trimmedTitle(title); !trimmed.empty()) {
        writeFileAtomically(folder / kTitleMarkerFileName, trimmed);
    }
    if (!metadata.calendarEventUID && !metadata.systemSpeakersOverride && !metadata.calendarEvent) return;
    writeFileAtomically(folder / kAutopilotMetadataFileName, encodedMetadataFile(metadata));
}

void removeFolderLeftEmpty(const std::filesystem::path& folder) {
    static constexpr std::array<std::string_view, 3> kStartMarkers = {
        kJobIDMarkerFileName, kTitleMarkerFileName, kAutopilotMetadataFileName};
    // With an error code the directory walk does not throw: a folder that cannot be opened skips
    // the loop and is left alone by the check after it.
    std::error_code error;
    std::vector<std::filesystem::path> markers;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(error) ||
            std::find(kStartMarkers.begin(), kStartMarkers.end(), name) == kStartMarkers.end())
            return;
        markers.push_back(it->path());
    }
    if (error) return;
    // Deleting waits until the whole folder has been seen, so one holding a foreign file keeps its
    // markers too.
    for (const auto& marker : markers) std::filesystem::remove(marker, error);
    // Removes only an empty folder: a file that appeared meanwhile keeps it.
    std::filesystem::remove(folder, error);
}

}  // namespace corvane
