#pragma once
// Merges the system and microphone transcripts into one time-ordered list and writes the
// meeting's two transcript files: "transcript_merged.json" (read back on resume and by the
// dashboard) and "transcript.txt" (what the summary providers read). Thread-safe: calls run
// one at a time.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "transcription/TranscriptSegment.hpp"

namespace corvane {

class TranscriptMergeService {
  public:
    static constexpr std::string_view mergedJSONFileName = "transcript_merged.json";
    static constexpr std::string_view plainTextFileName = "transcript.txt";

    TranscriptMergeService() = default;
    virtual ~TranscriptMergeService() = default;
    TranscriptMergeService(const TranscriptMergeService&) = delete;
    TranscriptMergeService& operator=(const TranscriptMergeService&) = delete;

    // Stable by start time, system before microphone on equal starts. Never fails.
    virtual std::vector<TranscriptSegment> merge(const std::vector<TranscriptSegment>& system,
                                                 const std::vector<TranscriptSegment>& mic);

    // Merges (through merge()), creates the folder when missing and replaces both files
    // atomically, JSON first; returns the merged list. Throws std::filesystem::filesystem_error
    // or TranscriptEncodingError; a failed JSON write leaves "transcript.txt" untouched.
    virtual std::vector<TranscriptSegment> write(const std::vector<TranscriptSegment>& system,
                                                 const std::vector<TranscriptSegment>& mic,
                                                 const std::filesystem::path& meetingFolder);

    // "HH:MM:SS.mmm" of a start time; hours grow past two digits and never wrap.
    static std::string formatTimestamp(double seconds);
    // The text on one line: pieces between line breaks trimmed of horizontal space, the empty
    // ones dropped, the rest joined by one space.
    static std::string inlineText(std::string_view text);
    static std::string makePlainText(const std::vector<TranscriptSegment>& segments);
    // The merged list as the pretty-printed, key-sorted JSON array of the merged file.
    static std::string makeMergedJSON(const std::vector<TranscriptSegment>& segments);

  private:
    // Recursive because write() reaches merge() through the virtual call while holding it.
    std::recursive_mutex mutex_;
};

}  // namespace corvane
