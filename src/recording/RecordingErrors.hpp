#pragma once

#include <string>

#include "core/common/Error.hpp"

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

/// The capture had already ended by itself when the stop was asked for; `message` says why.
class RecorderAlreadyStoppedError : public CorvaneError {
  public:
    explicit RecorderAlreadyStoppedError(std::string message);
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

class RecorderHungError : public CorvaneError {
  public:
    explicit RecorderHungError(double stalledFor);
    double stalledFor() const { return stalledFor_; }

  private:
    double stalledFor_;
};

}  // namespace corvane
