#pragma once
// The provider of the stt tool: for one WAV track it prepares the output folder, builds the
// command line from the speaker settings, runs the tool with a time limit derived from the
// audio's length, appends the tool's output to the job's log and parses "<name>_combined.txt".
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/storage/MeetingPaths.hpp"
#include "transcription/CombinedTxtParser.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"
#include "transcription/TranscriptionProvider.hpp"
#include "transcription/TranscriptionTrack.hpp"

namespace corvane {

class FluidAudioSTTProvider : public TranscriptionProvider {
  public:
    using ToolResolver = std::function<std::filesystem::path()>;
    // Seconds the tool may run for a WAV file; may throw.
    using TimeoutResolver = std::function<double(const std::filesystem::path&)>;

    static constexpr std::chrono::nanoseconds defaultStatusPollInterval = std::chrono::milliseconds(100);
    static constexpr std::chrono::nanoseconds defaultTerminationGracePeriod = std::chrono::seconds(5);

    explicit FluidAudioSTTProvider(
        CombinedTxtParser parser = {}, ToolResolver sttURLResolver = {}, TimeoutResolver timeoutResolver = {},
        std::chrono::nanoseconds statusPollInterval = defaultStatusPollInterval,
        std::chrono::nanoseconds terminationGracePeriod = defaultTerminationGracePeriod);

    TranscriptionProviderID id() const override { return TranscriptionProviderID::fluidAudioSTT; }
    TranscriptionResult transcribe(const TranscriptionInput& input) override;

    // Throws: file-system errors, CLINotFoundError, TranscriptionError,
    // TranscriptionTimeoutError (after the tool was stopped), CombinedTxtParser::ParseError,
    // CancellationError (`stop` stopped the tool).
    std::vector<TranscriptSegment> transcribe(const std::filesystem::path& wavURL,
                                              const std::filesystem::path& outputDir, SourceTrack sourceTrack,
                                              const AppSettings& settings,
                                              const std::filesystem::path& logURL,
                                              std::stop_token stop = {}) const;

    // "<output folder>/<WAV name without extension>_combined.txt".
    static std::filesystem::path combinedTxtURL(const std::filesystem::path& wavURL,
                                                const std::filesystem::path& outputDir);
    // "<meeting tmp>/stt-system" or "<meeting tmp>/stt-mic".
    static std::filesystem::path outputDir(const MeetingPaths& paths, TranscriptionTrack track);
    static std::vector<std::string> makeArguments(const std::filesystem::path& wavURL,
                                                  const std::filesystem::path& outputDir,
                                                  const AppSettings& settings, SourceTrack sourceTrack);
    // "-1" lets the tool choose; "fixed" passes its count.
    static std::string speakersArgument(const FluidAudioSTTConfig& config);
    // 30 s per started minute of audio, never less than 120 s.
    static double transcriptionTimeoutSeconds(double audioDuration);
    // The limit for a WAV file, from the length in its header. Throws TranscriptionError
    // "Unable to determine audio duration for <path>." when it cannot be read or is not positive.
    static double transcriptionTimeoutSeconds(const std::filesystem::path& wavURL);

  private:
    CombinedTxtParser parser_;
    ToolResolver sttURLResolver_;
    TimeoutResolver timeoutResolver_;
    std::chrono::nanoseconds statusPollInterval_;
    std::chrono::nanoseconds terminationGracePeriod_;
};

}  // namespace corvane
