#pragma once

#include <filesystem>
#include <optional>

#include "core/common/Clock.hpp"
#include "core/common/Sleeper.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/process/RunningProcess.hpp"
#include "recording/AudioRecording.hpp"

namespace corvane {

// A recorder that runs an outside recorder tool, which writes both WAV files itself. It only
// launches the tool with its output appended to the job's log, and stops it; levels, pausing,
// restarts and frame counts are not offered, so the watchdog judges it by its file sizes.
class ProcessAudioRecorder final : public AudioRecording {
  public:
    ProcessAudioRecorder(std::filesystem::path recorderURL, std::filesystem::path micURL,
                         std::filesystem::path systemURL, std::filesystem::path logURL,
                         Sleeper& sleeper = ProcessRunner::defaultSleeper(),
                         const Clock& clock = ProcessRunner::defaultClock());

    // Throws ProcessLaunchError when the log cannot be opened or the tool cannot start.
    void start() override;
    // SIGTERM, up to 10 s for it to exit, then SIGKILL and up to 5 s more.
    void stop() override;
    void setMicrophonePaused(bool) override {}
    AudioLevelSnapshot audioLevels() override { return {}; }

    // The running tool's process id, or none.
    std::optional<pid_t> processID() const;

  private:
    std::filesystem::path recorderURL_;
    std::filesystem::path micURL_;
    std::filesystem::path systemURL_;
    std::filesystem::path logURL_;
    Sleeper& sleeper_;
    const Clock& clock_;
    std::optional<RunningProcess> process_;
};

}  // namespace corvane
