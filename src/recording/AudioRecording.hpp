#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/AudioLevelSnapshot.hpp"
#include "recording/AudioOutputActivity.hpp"
#include "recording/CaptureGaps.hpp"

namespace corvane {

// Why capture ended by itself for good, and how long the recording has been without its audio.
struct CaptureInterruption {
    std::string reason;  ///< "Audio server connection lost: …"
    double secondsWithoutAudio = 0;

    bool operator==(const CaptureInterruption&) const = default;
};

// The one interface through which the recording adapter drives a recorder: it never touches
// audio devices itself. One recorder object per recording; calls arrive one at a time, except
// `audioLevels()`, `outputActivity()` and `tracksWithoutAudio()`, which may run while capture
// threads write.
class AudioRecording {
  public:
    virtual ~AudioRecording() = default;
    // What a device description reads while the recorder records no device.
    static constexpr std::string_view kNoDevice = "none";

    // Both tracks are being captured into their files when this returns; on failure nothing
    // keeps running.
    virtual void start() = 0;
    // Capture has ended and both files are closed and complete on disk.
    virtual void stop() = 0;
    // While paused the microphone track receives silence of the length it replaces.
    virtual void setMicrophonePaused(bool paused) = 0;

    virtual void setMicrophoneVoiceProcessingEnabled(bool enabled);
    // Rebuilds the microphone capture on the current default input, continuing the same file.
    virtual void restartMicrophoneCapture();
    // Rebuilds the system capture on the current default output, continuing the same file.
    virtual void restartSystemAudioCapture();
    // Appends silence until the microphone track covers `toDuration` seconds.
    virtual void padMicrophoneSilence(double toDuration);
    // Whether the recorder itself keeps the microphone on the default input (a new default, an
    // input unplugged or back): a change of input is then its own doing, and a restart would
    // only cut the tracks.
    virtual bool followsDefaultInput();
    // Whether the recorder itself keeps the system capture on the default output (a new
    // default, an output unplugged): a change of output is then its own doing.
    virtual bool followsDefaultOutput();
    // Whether the system capture already records the current default output (the recorder took
    // it up itself after its device went), so that a restart would only cut the track.
    virtual bool recordsDefaultOutput();
    // Stable text naming the default input device: equal texts mean the same device.
    virtual std::string microphoneDiagnosticDescription();
    // Stable text naming the default output device.
    virtual std::string systemOutputDiagnosticDescription();

    virtual AudioLevelSnapshot audioLevels() = 0;
    // Frames written so far, or none when the recorder cannot count them.
    virtual std::optional<AudioOutputActivity> outputActivity();

    // One warning per track whose file could not be written (a full disk, a failed write),
    // already prefixed "system_audio_degraded: " or "microphone_degraded: ", so that the
    // loss is recorded on the job instead of passing in silence.
    virtual std::vector<std::string> trackWriteWarnings();

    // Why capture ended by itself while the recording runs (the audio server went away and the
    // wait for it is over), or none while it goes on, while it may still come back, or when the
    // recorder cannot tell.
    virtual std::optional<CaptureInterruption> captureInterruption();
    // Called from a thread of the recorder's own as soon as capture has ended by itself for
    // good (`captureInterruption()` then says why); it must return at once. Set before `start()`.
    virtual void setInterruptionHandler(std::function<void()> handler);
    // One warning per stretch the capture lost and filled with silence (an audio server that
    // went away, whether it came back or not), prefixed "recording_gap: " and naming its
    // length, so that the job says where its tracks are silent for no reason of the meeting's.
    // Complete once `stop()` returned.
    virtual std::vector<std::string> captureGapWarnings();

    // The tracks without their audio at this moment (a stream the server stopped feeding or
    // ended, a server away), each until its audio is back; empty when the recorder cannot tell.
    virtual std::vector<TrackWithoutAudio> tracksWithoutAudio();
    // Called from a thread of the recorder's own whenever a track loses its audio or has it
    // back (`tracksWithoutAudio()` then says which); it must return at once. Set before `start()`.
    virtual void setAudioLossHandler(std::function<void()> handler);

  protected:
    AudioRecording() = default;
    AudioRecording(const AudioRecording&) = default;
    AudioRecording& operator=(const AudioRecording&) = default;
};

}  // namespace corvane
