#pragma once
// The contract of one speech-to-text engine: it turns one recorded track into segments.
#include <filesystem>
#include <stop_token>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "core/settings/TranscriptionProviderID.hpp"
#include "transcription/TranscriptSegment.hpp"

namespace corvane {

struct TranscriptionInput {
    std::filesystem::path wavURL;
    std::filesystem::path outputDir;  // receives the tool's output for this track
    SourceTrack sourceTrack = SourceTrack::system;
    AppSettings settings;          // as loaded for this job, with any per-meeting speaker settings
    std::filesystem::path logURL;  // the job's log; the tool's output streams are appended to it
    std::stop_token stop;          // the job's cancel: the tool is stopped (CancellationError)
};

struct TranscriptionResult {
    std::vector<TranscriptSegment> segments;  // in file order
    std::filesystem::path outputDir;
    std::filesystem::path combinedTxtURL;  // the tool output that was parsed

    bool operator==(const TranscriptionResult&) const = default;
};

// What every provider a module builds is handed; nothing yet, since files are reached through
// std::filesystem, which needs no handle.
struct TranscriptionRuntimeContext {};

class TranscriptionProvider {
  public:
    virtual ~TranscriptionProvider() = default;
    virtual TranscriptionProviderID id() const = 0;
    // Blocks until the engine is done; throws TranscriptionError, TranscriptionTimeoutError,
    // the parser's errors or file-system errors.
    virtual TranscriptionResult transcribe(const TranscriptionInput& input) = 0;
};

}  // namespace corvane
