/*
 * Transcribes one WAV file by running the tool as a child process and parsing the text file it
 * leaves in the output folder. Folder, tool, log, arguments and time limit are all settled before
 * the launch, so a problem with one of them surfaces without a process having run. Afterwards the
 * captured standard error goes to the log, then cancellation, timeout and exit status are examined
 * in that order, and only a run with status 0 gets as far as the parser. The static helpers derive
 * the file names, arguments and time limit.
 */
#include "transcription/FluidAudioSTTProvider.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/cli/CLIPathResolver.hpp"
#include "core/common/CancellationError.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/SndFile.hpp"
#include "core/common/UniqueFd.hpp"
#include "core/process/ProcessRunner.hpp"
#include "transcription/BootTimeClock.hpp"
#include "transcription/TranscriptionError.hpp"
#include "transcription/TranscriptionTimeoutError.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCombinedSuffix = "_combined.txt";

// Creates the log (and its folder) when missing and checks that it opens for appending, so a
// log that cannot be written fails as a file-system error before the tool is started.
void prepareLog(const fs::path& logURL) {
    if (logURL.has_parent_path()) createPrivateDirectories(logURL.parent_path());
    // Mode 0600 applies only when the file is created and lets just the owner read or write it.
    const UniqueFd fd(::open(logURL.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd)
        throw fs::filesystem_error("cannot open the job log", logURL,
                                   std::error_code(errno, std::generic_category()));
}

// Keeps the tool's standard error in the job log, after what it wrote to standard output.
void appendToLog(const fs::path& logURL, std::string_view text) {
    if (text.empty()) return;
    const UniqueFd fd(::open(logURL.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    // One write may take only part of the text, so the loop continues from what is done and
    // repeats after an interrupting signal. Any other failure ends it silently: a log that cannot
    // be extended must not hide the outcome of the run.
    for (std::size_t done = 0; fd && done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// The last line the tool wrote to standard error, which is where it says why it failed.
std::string lastErrorLine(std::string_view text) {
    constexpr std::size_t kMaxLength = 500;
    constexpr std::string_view kWhitespace = " \t\r\n";
    // Trailing blank lines are passed over first. For "loading\nno model\n" the end is the "l" of
    // "model", the newline before it is at 7, and the result is "no model".
    const auto end = text.find_last_not_of(kWhitespace);
    if (end == std::string_view::npos) return {};
    const auto newline = text.rfind('\n', end);
    const auto start = newline == std::string_view::npos ? 0 : newline + 1;
    const auto line = text.substr(start, end + 1 - start);
    // The search cannot come back empty, as the line holds at least the non-blank character found
    // above. The text is cut to 500 bytes to keep the error message short.
    return std::string(line.substr(line.find_first_not_of(kWhitespace), kMaxLength));
}

}  // namespace

FluidAudioSTTProvider::FluidAudioSTTProvider(CombinedTxtParser parser, ToolResolver sttURLResolver,
                                             TimeoutResolver timeoutResolver,
                                             std::chrono::nanoseconds statusPollInterval,
                                             std::chrono::nanoseconds terminationGracePeriod)
    : parser_(std::move(parser)),
      sttURLResolver_(sttURLResolver ? std::move(sttURLResolver)
                                     : ToolResolver([] { return CLIPathResolver::resolveStt(); })),
      timeoutResolver_(timeoutResolver ? std::move(timeoutResolver)
                                       : TimeoutResolver([](const fs::path& wav) {
                                             return transcriptionTimeoutSeconds(wav);
                                         })),
      statusPollInterval_(statusPollInterval),
      terminationGracePeriod_(terminationGracePeriod) {}

TranscriptionResult FluidAudioSTTProvider::transcribe(const TranscriptionInput& input) {
    auto segments = transcribe(input.wavURL, input.outputDir, input.sourceTrack, input.settings, input.logURL,
                               input.stop);
    return TranscriptionResult{std::move(segments), input.outputDir,
                               combinedTxtURL(input.wavURL, input.outputDir)};
}

std::vector<TranscriptSegment> FluidAudioSTTProvider::transcribe(
    const fs::path& wavURL, const fs::path& outputDir, SourceTrack sourceTrack, const AppSettings& settings,
    const fs::path& logURL, std::stop_token stop) const {
    createPrivateDirectories(outputDir);
    const fs::path tool = sttURLResolver_();
    prepareLog(logURL);

    ProcessRequest request;
    request.executable = tool;
    request.arguments = makeArguments(wavURL, outputDir, settings, sourceTrack);
    request.logFile = logURL;
    request.captureStandardError = true;

    // With the default resolver this opens the WAV file, so unreadable or empty audio throws here,
    // before the tool starts.
    const double timeout = timeoutResolver_(wavURL);
    ProcessRunner::Limits limits;
    limits.timeLimit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout));
    limits.gracePeriod = terminationGracePeriod_;
    limits.pollInterval = statusPollInterval_;

    ProcessResult result;
    try {
        static const BootTimeClock deadlineClock;
        result = ProcessRunner(ProcessRunner::defaultSleeper(), deadlineClock).run(request, limits, stop);
    } catch (const ProcessLaunchError&) {
        throw TranscriptionError("stt did not start for " + wavURL.string() + ".");
    }
    // Done before any of the throws below, so the log keeps the tool's messages for cancelled,
    // timed-out and failed runs as well.
    appendToLog(logURL, result.standardError);
    // Checked ahead of the status, because a tool stopped from outside would otherwise be reported
    // as having failed by itself.
    if (result.cancelled) throw CancellationError();
    if (result.timedOut) throw TranscriptionTimeoutError(timeout, wavURL.string());
    // A tool ended by a signal reports that signal's number as its status.
    const int status = result.exitStatus ? *result.exitStatus : result.terminatingSignal.value_or(-1);
    if (status != 0) {
        const auto reason = lastErrorLine(result.standardError);
        throw TranscriptionError("stt exited with status " + std::to_string(status) + " for " +
                                 wavURL.string() + (reason.empty() ? "." : ": " + reason));
    }

    const fs::path combined = combinedTxtURL(wavURL, outputDir);
    std::error_code ec;
    // A missing file is an error even after status 0, while an empty one means that nothing was
    // said and gives no segments without calling the parser.
    if (!fs::exists(combined, ec))
        throw TranscriptionError("stt output is missing at " + combined.string() + ".");
    const auto size = fs::file_size(combined, ec);
    if (ec || size == 0) return {};  // no speech
    return parser_.parse(combined, sourceTrack);
}

fs::path FluidAudioSTTProvider::combinedTxtURL(const fs::path& wavURL, const fs::path& outputDir) {
    // Only the last extension is dropped: "mic.wav" gives "mic_combined.txt" and "a.b.wav" gives
    // "a.b_combined.txt". The name has to match what the tool writes, or a good run is reported as
    // missing output.
    return outputDir / (wavURL.stem().string() + std::string(kCombinedSuffix));
}

fs::path FluidAudioSTTProvider::outputDir(const MeetingPaths& paths, TranscriptionTrack track) {
    return paths.tmpURL / outputDirectoryName(track);
}

std::string FluidAudioSTTProvider::speakersArgument(const FluidAudioSTTConfig& config) {
    // The count matters in "fixed" mode only; "auto" and "calendar" both pass -1.
    if (config.speakersMode == "fixed") return std::to_string(config.speakersCount);
    return "-1";
}

std::vector<std::string> FluidAudioSTTProvider::makeArguments(const fs::path& wavURL,
                                                              const fs::path& outputDir,
                                                              const AppSettings& settings,
                                                              SourceTrack sourceTrack) {
    const auto config = fluidAudioSTTConfig(settings.transcription);
    // The microphone track is passed as one speaker whatever the settings say; the mode and count
    // apply to other tracks.
    const std::string speakers = sourceTrack == SourceTrack::mic ? "1" : speakersArgument(config);
    // to_chars ignores the locale (the interface sets one): always a point, never a comma.
    char threshold[32];
    // Two decimals, so 0.35 becomes "0.35" and 1.0 becomes "1.00". No terminating zero is written,
    // which is why the string below is built from the start and end pointers.
    const auto written =
        std::to_chars(threshold, threshold + sizeof threshold, config.threshold, std::chars_format::fixed, 2);
    return {wavURL.string(), "--output=" + outputDir.string(), "--speakers=" + speakers,
            "--threshold=" + std::string(threshold, written.ptr)};
}

double FluidAudioSTTProvider::transcriptionTimeoutSeconds(double audioDuration) {
    // Half a minute for each started minute of audio, but at least two minutes: 61 seconds count
    // as 2 minutes, giving 60 and so 120, while a full hour gives 1800. The minimum decides up to
    // four minutes of audio.
    return std::max(std::ceil(audioDuration / 60.0) * 30.0, 120.0);
}

double FluidAudioSTTProvider::transcriptionTimeoutSeconds(const fs::path& wavURL) {
    SF_INFO info{};
    const auto file = SndFile::open(wavURL, SFM_READ, info);
    double duration = 0;
    // The rate is tested before dividing; if it is not positive, the duration stays 0 and is
    // rejected below together with a file that has no frames.
    if (file && info.samplerate > 0) duration = static_cast<double>(info.frames) / info.samplerate;
    if (!file || !std::isfinite(duration) || duration <= 0) {
        throw TranscriptionError("Unable to determine audio duration for " + wavURL.string() + ".");
    }
    return transcriptionTimeoutSeconds(duration);
}

}  // namespace corvane
