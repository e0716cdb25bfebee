/*
 * Gives each recording failure its fixed or assembled description, and turns a caught exception
 * into the error record kept with a job. The constructors put the whole text together up front, so
 * the record only has to pick a code by type and take over the description.
 */
#include "recording/RecordingErrors.hpp"

#include <cmath>
#include <utility>

namespace corvane {

namespace {

std::string hungDescription(double stalledFor) {
    // std::llround rounds halves away from zero, as the stored message expects (299.5 -> 300).
    return "Recorder output stalled for " + std::to_string(std::llround(stalledFor)) + " seconds.";
}

}  // namespace

RecordingAlreadyActiveError::RecordingAlreadyActiveError()
    : CorvaneError("A recording session is already active.") {}

NoActiveRecordingError::NoActiveRecordingError() : CorvaneError("There is no active recording session.") {}

NotCalendarRecordingError::NotCalendarRecordingError()
    : CorvaneError("Auto-stop can only be disabled for calendar recordings.") {}

// The base is initialized before the member, so it reads the message before the move empties it.
// Moving in the base call instead could leave message() empty.
RecordingOutputInvalidError::RecordingOutputInvalidError(std::string message)
    : CorvaneError(message), message_(std::move(message)) {}

RecorderAlreadyStoppedError::RecorderAlreadyStoppedError(std::string message)
    : CorvaneError(message), message_(std::move(message)) {}

// The detail is joined with a space only when there is one, so a plain stall ends at its full
// stop. With 300.2 and "Disk busy." the text is "Recorder output stalled for 300 seconds. Disk
// busy."
RecorderHungError::RecorderHungError(double stalledFor, const std::string& detail)
    : CorvaneError(detail.empty() ? hungDescription(stalledFor) : hungDescription(stalledFor) + " " + detail),
      stalledFor_(stalledFor) {}

RecorderHungError::RecorderHungError(std::string description, double stalledFor)
    : CorvaneError(std::move(description)), stalledFor_(stalledFor) {}

// Only the text is rounded: for 42.6 it says 43 seconds, while stalledFor() returns 42.6.
AudioServerAwayError::AudioServerAwayError(double secondsAway, const std::string& lost,
                                           const MeetingPaths& paths)
    // The recording stays unprocessed in the meeting's tmp folder: the user needs to know where.
    : RecorderHungError("The audio server was away for " + std::to_string(std::llround(secondsAway)) +
                            " seconds and did not come back (" + lost +
                            "). The audio recorded before it went away is kept in " + paths.tmpURL.string() +
                            " (" + paths.systemWavURL.filename().string() + ", " +
                            paths.micWavURL.filename().string() + ").",
                        secondsAway) {}

RecordingStorageError::RecordingStorageError(const std::string& detail)
    : CorvaneError("Recording stopped because its audio could not be written: " + detail) {}

// `error` must hold an exception, since rethrowing a null pointer is undefined behavior.
// Rethrowing is how the type behind the pointer is found; types without a handler of their own,
// such as RecordingStorageError, keep the default code.
Job::ErrorState recordingErrorState(const std::exception_ptr& error, std::string_view stage) {
    std::string code = "recording_failed";
    try {
        std::rethrow_exception(error);
    } catch (const RecordingOutputInvalidError&) {
        code = "recording_output_invalid";
    } catch (const RecorderHungError&) {
        // Also catches AudioServerAwayError, which derives from this type: the job gets the same
        // code but keeps the longer text that names the folder.
        code = "recorder_hung";
    } catch (const NoActiveRecordingError&) {
        code = "no_active_recording";
    } catch (...) {
    }
    return Job::ErrorState{
        .code = code, .message = errorDescription(error), .stage = std::string(stage), .retryable = false};
}

}  // namespace corvane
