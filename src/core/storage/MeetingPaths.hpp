#pragma once
#include <filesystem>

namespace corvane {

// The locations of one meeting. Only the storage service makes them; every other reader
// takes the meeting's files from here instead of building names of its own.
struct MeetingPaths {
    std::filesystem::path folderURL;     // the meeting folder
    std::filesystem::path tmpURL;        // "tmp" in the meeting folder
    std::filesystem::path systemWavURL;  // "system.wav" in "tmp"
    std::filesystem::path micWavURL;     // "mic.wav" in "tmp"
    std::filesystem::path jobLogURL;     // job id + ".log" in the storage root's "logs/jobs"

    bool operator==(const MeetingPaths&) const = default;
};

}  // namespace corvane
