#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "pipeline/PipelineJobGuard.hpp"
#include "recording/RecordingSession.hpp"
#include "transcription/CombinedTxtParser.hpp"
#include "transcription/TranscriptSegment.hpp"
#include "transcription/TranscriptionTrack.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class PipelineJobBookkeeping;
class TranscriptMergeService;
class TranscriptionService;

// The stages that make the transcript: each track through the speech-to-text service, and the
// merge into the two transcript files; plus reading back what an earlier run left, so that a
// resumed job does not redo finished stages.
class TranscriptStages {
  public:
    TranscriptStages(std::shared_ptr<TranscriptionService> transcriptionService,
                     std::shared_ptr<TranscriptMergeService> transcriptMergeService,
                     std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                     const PipelineJobBookkeeping& bookkeeping);

    // Throws the transcription service's errors unchanged.
    std::vector<TranscriptSegment> transcribe(TranscriptionTrack track, const RecordingSession& session,
                                              const PipelineJobGuard& guard) const;
    // Whether a track's transcript, or both transcript files, are there: each is written
    // whole or not at all, so one that exists is a finished stage's.
    static bool hasTranscription(TranscriptionTrack track, const RecordingSession& session);
    static bool hasMergedTranscript(const RecordingSession& session);
    // Throws the parser's and the file system's errors.
    std::vector<TranscriptSegment> loadTranscription(TranscriptionTrack track,
                                                     const RecordingSession& session) const;
    // Throws the file system's and the JSON reader's errors.
    std::vector<TranscriptSegment> loadMergedSegments(const RecordingSession& session) const;
    // Writes both transcript files (under the job's guard); returns the merged list.
    std::vector<TranscriptSegment> merge(const std::vector<TranscriptSegment>& system,
                                         const std::vector<TranscriptSegment>& mic,
                                         const RecordingSession& session,
                                         const PipelineJobGuard& guard) const;

    static std::filesystem::path transcriptionOutputDir(const RecordingSession& session,
                                                        TranscriptionTrack track);
    static std::filesystem::path transcriptionCombinedTxtURL(const std::filesystem::path& wavURL,
                                                             const std::filesystem::path& outputDir);

  private:
    std::shared_ptr<TranscriptionService> transcriptionService_;
    std::shared_ptr<TranscriptMergeService> transcriptMergeService_;
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    const PipelineJobBookkeeping& bookkeeping_;
    CombinedTxtParser parser_;
};

}  // namespace corvane
