#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/common/Error.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/MeetingPaths.hpp"

namespace corvane {

// The recording subsystem's failures. The descriptions are stored as job messages and are not
// translated.

class RecordingAlreadyActiveError : public CorvaneError {
  public:
    RecordingAlreadyActiveError();
};

class NoActiveRecordingError : public CorvaneError {
  public:
    NoActiveRecordingError();
};

class NotCalendarRecordingError : public CorvaneError {
  public:
    NotCalendarRecordingError();
};

class RecordingOutputInvalidError : public CorvaneError {
  public:
    explicit RecordingOutputInvalidError(std::string message = "Recorder output files are missing or empty.");
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// The capture had already ended by itself when the stop was asked for; `message` says why.
class RecorderAlreadyStoppedError : public CorvaneError {
  public:
    explicit RecorderAlreadyStoppedError(std::string message);
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// `detail`, when given, follows the stall: why it happened and what became of the audio.
class RecorderHungError : public CorvaneError {
  public:
    explicit RecorderHungError(double stalledFor, const std::string& detail = {});
    double stalledFor() const { return stalledFor_; }

  protected:
    // A description of its own in place of the stall's.
    RecorderHungError(std::string description, double stalledFor);

  private:
    double stalledFor_;
};

// The audio server went away and did not come back while the recording waited for it: the
// recording ended with what it had. `lost` says how the connection broke; the description says
// how long the server was away and where the audio recorded before is kept.
class AudioServerAwayError : public RecorderHungError {
  public:
    AudioServerAwayError(double secondsAway, const std::string& lost, const MeetingPaths& paths);
};

// A track's audio could not be written (a full disk, an I/O error): the recording was stopped
// with what had been written. `detail` names the track, its file and the system's error.
class RecordingStorageError : public CorvaneError {
  public:
    explicit RecordingStorageError(const std::string& detail);
};

// The job's record of a recording failure: its code ("recording_output_invalid",
// "recorder_hung", "no_active_recording", else "recording_failed") and text; never retryable.
Job::ErrorState recordingErrorState(const std::exception_ptr& error, std::string_view stage);

}  // namespace corvane
