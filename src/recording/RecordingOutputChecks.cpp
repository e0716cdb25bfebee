#include "recording/RecordingOutputChecks.hpp"

#include <sndfile.h>

#include <algorithm>

#include "core/common/SndFile.hpp"
#include "recording/AudioSignalReport.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/RecordingFormatters.hpp"
#include "recording/RecordingWarnings.hpp"
#include "recording/audio/WavFileWriter.hpp"

namespace corvane {
namespace {

constexpr double kMinimumAnalysedDuration = 120.0;
constexpr double kMinimumActiveRatio = 0.04;
constexpr float kMinimumPeak = 0.02F;
constexpr double kQuietShareOfDuration = 0.35;
constexpr double kQuietCapSeconds = 180.0;

std::string emptyOutputMessage(const std::filesystem::path& file) {
    return "Recorder output is missing or empty at " + file.string() + ".";
}

// A WAV whose header was written but which never received a frame is as useless as an empty
// file; one that does not open as audio at all is left to the length check's rules.
bool holdsAudioWithoutFrames(const std::filesystem::path& file) {
    SF_INFO info{};
    if (!SndFile::open(file, SFM_READ, info)) return false;
    return info.frames <= 0;
}

void requireNonEmpty(const std::filesystem::path& file) {
    const auto size = std::filesystem::file_size(file);  // throws when missing or unreadable
    try {
        WavFileWriter::repairHeader(file);  // audio past a header a crash left behind counts
    } catch (const WavFileError&) {
        // Left to the checks below, which report what cannot be read.
    }
    if (size == 0 || holdsAudioWithoutFrames(file))
        throw RecordingOutputInvalidError(emptyOutputMessage(file));
}

}  // namespace

void validateOutputs(const std::filesystem::path& systemWav, const std::filesystem::path& micWav,
                     bool skipLengthComparison) {
    requireNonEmpty(systemWav);
    requireNonEmpty(micWav);
    if (skipLengthComparison) return;
    const auto system = audioDurationIfReadable(systemWav);
    const auto mic = audioDurationIfReadable(micWav);
    if (!system || !mic) return;
    if (*system >= minimumComparableTrackDuration && *mic < minimumMicToSystemDurationRatio * *system) {
        throw RecordingOutputInvalidError(
            "Microphone recording is much shorter than system audio (mic " + formatWholeSeconds(*mic) +
            "s, system " + formatWholeSeconds(*system) + "s). Check microphone capture before processing.");
    }
}

std::vector<std::string> systemAudioQualityWarnings(const std::filesystem::path& systemWav) {
    const auto report = audioSignalReport(systemWav);
    if (!report || report->duration < kMinimumAnalysedDuration) return {};
    std::vector<std::string> details;
    if (report->activeRatio < kMinimumActiveRatio)
        details.push_back("active=" + formatPercent(report->activeRatio));
    // The peak was measured in single precision; comparing it there keeps a peak of exactly
    // the limit from counting as below it.
    if (static_cast<float>(report->peak) < kMinimumPeak)
        details.push_back("peak=" + formatLevel(report->peak));
    if (report->longestQuiet >= std::min(kQuietShareOfDuration * report->duration, kQuietCapSeconds)) {
        details.push_back("longest_quiet=" + formatSeconds(report->longestQuiet));
    }
    if (details.empty()) return {};
    std::string joined;
    for (const auto& detail : details) joined += detail + ", ";
    return {std::string(RecordingWarnings::quietSystemAudio) + " (" + joined + "duration=" +
            formatSeconds(report->duration) + "). Check the source audio before trusting the transcript."};
}

std::vector<std::string> systemAudioLengthWarnings(const std::filesystem::path& systemWav,
                                                   const std::filesystem::path& micWav) {
    const auto system = audioDurationIfReadable(systemWav);
    const auto mic = audioDurationIfReadable(micWav);
    if (!system || !mic) return {};
    if (*mic < minimumComparableTrackDuration || *system >= minimumMicToSystemDurationRatio * *mic) return {};
    return {"system_audio_degraded: system audio recording is much shorter than the microphone (system " +
            formatWholeSeconds(*system) + "s, mic " + formatWholeSeconds(*mic) +
            "s). Check the source audio before trusting the transcript."};
}

}  // namespace corvane
