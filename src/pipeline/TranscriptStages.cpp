/*
 * Turns each recorded track into segments and merges the two lists into the meeting's transcript
 * files. Both working stages first record themselves on the job, then do their work and put the
 * result in place under the job's guard. Output paths are computed from the session alone, so the
 * checks and loaders find what an earlier run left without any state kept in this object.
 * Transcription fills a separate folder and moves it into place at the end, which is what lets the
 * mere existence of its text file stand for a finished stage.
 */
#include "pipeline/TranscriptStages.hpp"

#include <stdlib.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/DecimalFormat.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/Job.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"
#include "transcription/TranscriptMergeService.hpp"
#include "transcription/TranscriptionService.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kComponent = "Pipeline";

// Any track other than system is taken as the microphone, here and in wavURL.
std::string_view stageName(TranscriptionTrack track) {
    return track == TranscriptionTrack::system ? JobStage::transcribingSystem : JobStage::transcribingMic;
}

// Returns a reference into the session, so the session must outlive its use.
const fs::path& wavURL(const RecordingSession& session, TranscriptionTrack track) {
    return track == TranscriptionTrack::system ? session.paths.systemWavURL : session.paths.micWavURL;
}
}  // namespace

// The bookkeeping is held by reference and not owned, so it must outlive this object.
TranscriptStages::TranscriptStages(std::shared_ptr<TranscriptionService> transcriptionService,
                                   std::shared_ptr<TranscriptMergeService> transcriptMergeService,
                                   std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                   const PipelineJobBookkeeping& bookkeeping)
    : transcriptionService_(std::move(transcriptionService)),
      transcriptMergeService_(std::move(transcriptMergeService)),
      appSettingsStore_(std::move(appSettingsStore)),
      bookkeeping_(bookkeeping) {}

fs::path TranscriptStages::transcriptionOutputDir(const RecordingSession& session, TranscriptionTrack track) {
    return session.paths.tmpURL / outputDirectoryName(track);
}

// Drops only the last extension: "mic.wav" gives "mic_combined.txt". The finished check and the
// loader both build their path here, so a change moves them together.
fs::path TranscriptStages::transcriptionCombinedTxtURL(const fs::path& wavURL, const fs::path& outputDir) {
    return outputDir / (wavURL.stem().string() + "_combined.txt");
}

// Records the stage, runs the service into a run folder, then swaps that folder in as the track's
// output. The returned segments are the service's own result, not read back from the files as
// loadTranscription does.
std::vector<TranscriptSegment> TranscriptStages::transcribe(TranscriptionTrack track,
                                                            const RecordingSession& session,
                                                            const PipelineJobGuard& guard) const {
    const std::string stage(stageName(track));
    auto& log = bookkeeping_.logger();
    // Comes before the work, so that a failure further down finds the job already at this stage.
    bookkeeping_.upsertJob(session, JobStatus::processing, stage, guard);
    log.log("Starting " + stage + " for job " + session.jobId, LoggingService::LogLevel::info, kComponent);
    PipelineJobBookkeeping::appendToJobLog("--- " + stage + " ---\n", session.paths.jobLogURL);

    const AppSettings settings = MeetingFacts::effectiveSettings(session, *appSettingsStore_, log);
    const fs::path& wav = wavURL(session, track);
    const fs::path outputDir = transcriptionOutputDir(session, track);
    const auto sizeKB = MeetingFacts::fileSize(wav) / 1024;
    std::string duration = "unknown";
    try {
        duration = fixedDecimal(MeetingFacts::audioDuration(wav), 1) + "s";
    } catch (const std::exception&) {
        // Only the log lines below show it.
    }
    const std::string facts = wav.string() + " [" + std::to_string(sizeKB) + "KB, duration=" + duration + "]";
    log.log(stage + " input: " + facts + ", model=base, lang=" + settings.application.locale,
            LoggingService::LogLevel::info, kComponent);
    PipelineJobBookkeeping::appendToJobLog("Input: " + facts + "\n", session.paths.jobLogURL);

    // The tool writes into a folder of this run's own, so nothing a dead run's tool still
    // writes can mix with it, and the track's folder appears only once whole.
    createPrivateDirectories(session.paths.tmpURL);
    // mkdtemp replaces the six X in place, hence the writable string, and creates a folder that
    // only its owner can enter. The name extends the output folder's, so both lie side by side and
    // a plain rename can move one to the other.
    std::string pattern = (outputDir.string() + ".run-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        throw fs::filesystem_error("cannot make the transcription folder", pattern,
                                   std::error_code(errno, std::generic_category()));
    const fs::path runFolder = pattern;
    TranscriptionInput input;
    input.wavURL = wav;
    input.outputDir = runFolder;
    input.sourceTrack = sourceTrack(track);
    input.settings = settings;
    input.logURL = session.paths.jobLogURL;
    // The guard's write is entered only after the service returns, so this token is what carries a
    // stop request into the running transcription.
    input.stop = guard.stopToken();
    TranscriptionResult result;
    try {
        result = transcriptionService_->transcribe(input);
        // Under the guard: a cancel that has just cleaned the folder must not find it refilled.
        guard.write([&] {
            // Must come before the rename, which cannot replace a folder that still holds files,
            // as one left by an earlier run of this track would.
            fs::remove_all(outputDir);
            fs::rename(runFolder, outputDir);
        });
    } catch (...) {
        // With an error code, a file system failure during clean-up does not throw and so cannot
        // replace the error being handled, which goes on to the caller unchanged.
        std::error_code ec;
        fs::remove_all(runFolder, ec);
        throw;
    }

    const std::string count = std::to_string(result.segments.size());
    log.log(stage + " completed for job " + session.jobId + ": " + count + " segments",
            LoggingService::LogLevel::info, kComponent);
    PipelineJobBookkeeping::appendToJobLog("Segments: " + count + "\n", session.paths.jobLogURL);
    return result.segments;
}

bool TranscriptStages::hasTranscription(TranscriptionTrack track, const RecordingSession& session) {
    return somethingExistsAt(
        transcriptionCombinedTxtURL(wavURL(session, track), transcriptionOutputDir(session, track)));
}

// One file without the other counts as not merged.
bool TranscriptStages::hasMergedTranscript(const RecordingSession& session) {
    const fs::path& folder = session.paths.folderURL;
    return somethingExistsAt(folder / TranscriptMergeService::mergedJSONFileName) &&
           somethingExistsAt(folder / TranscriptMergeService::plainTextFileName);
}

// Gives the parser the same source track that transcribe gives the service, since the file is
// found by track and session alone.
std::vector<TranscriptSegment> TranscriptStages::loadTranscription(TranscriptionTrack track,
                                                                   const RecordingSession& session) const {
    const fs::path& wav = wavURL(session, track);
    return parser_.parse(transcriptionCombinedTxtURL(wav, transcriptionOutputDir(session, track)),
                         sourceTrack(track));
}

std::vector<TranscriptSegment> TranscriptStages::loadMergedSegments(const RecordingSession& session) const {
    const fs::path file = session.paths.folderURL / TranscriptMergeService::mergedJSONFileName;
    const auto text = readFileIfExists(file);
    // An absent file becomes an exception here, while an empty one fails in the JSON parser below.
    if (!text)
        throw fs::filesystem_error("cannot read the merged transcript", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    return nlohmann::json::parse(*text).get<std::vector<TranscriptSegment>>();
}

// The completion lines follow the guarded write, so when that throws, the logs show the merge as
// started but not as completed.
std::vector<TranscriptSegment> TranscriptStages::merge(const std::vector<TranscriptSegment>& system,
                                                       const std::vector<TranscriptSegment>& mic,
                                                       const RecordingSession& session,
                                                       const PipelineJobGuard& guard) const {
    const std::string stage(JobStage::mergingTranscripts);
    auto& log = bookkeeping_.logger();
    bookkeeping_.upsertJob(session, JobStatus::processing, stage, guard);
    log.log("Merging transcripts for job " + session.jobId, LoggingService::LogLevel::info, kComponent);
    PipelineJobBookkeeping::appendToJobLog("--- " + stage + " ---\n", session.paths.jobLogURL);

    // Declared outside the lambda, which fills it by reference, because the counts and the return
    // value below need it after the guard is released.
    std::vector<TranscriptSegment> merged;
    // Under the guard: a cancel that has just cleaned the folder must not find it refilled.
    guard.write([&] { merged = transcriptMergeService_->write(system, mic, session.paths.folderURL); });

    const std::string s = std::to_string(system.size());
    const std::string m = std::to_string(mic.size());
    // Counted from the merged list itself, not added up from the two tracks.
    const std::string k = std::to_string(merged.size());
    log.log("Merge completed for job " + session.jobId + ": system=" + s + ", mic=" + m + ", merged=" + k,
            LoggingService::LogLevel::info, kComponent);
    const std::string folder = session.paths.folderURL.string();
    PipelineJobBookkeeping::appendToJobLog(
        "✅ Merge complete! " + k + " segments (system " + s + ", mic " + m + ")\n📄 Transcript: " + folder +
            "/transcript.txt\n🔗 JSON: " + folder + "/transcript_merged.json\n",
        session.paths.jobLogURL);
    return merged;
}

}  // namespace corvane
