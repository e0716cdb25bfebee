/*
 * Gives each recorder error code its fixed English text, which the constructor hands to the base
 * class as the message while the code itself is kept for comparison.
 */
#include "recording/EmbeddedRecorderError.hpp"

#include <string>

namespace corvane {

// The base is initialised before `code_`, so the text is looked up from the parameter; the member
// has no value yet at that point.
EmbeddedRecorderError::EmbeddedRecorderError(Code code)
    : CorvaneError(std::string(description(code))), code_(code) {}

std::string_view EmbeddedRecorderError::description(Code code) {
    switch (code) {
        case Code::microphoneAccessDenied:
            return "Microphone access denied. Grant access in the system's sound settings.";
        case Code::microphoneFormatConversionFailed:
            return "Unable to convert microphone audio to the recording format.";
        case Code::microphoneRestartUnsupported:
            return "Microphone capture restart is not supported by this recorder.";
        case Code::microphoneSilencePaddingFailed:
            return "Unable to pad microphone capture with silence.";
        case Code::noDisplayFound:
            return "No display found for system audio capture.";
        case Code::systemAudioRestartUnsupported:
            return "System audio capture restart is not supported by this recorder.";
    }
    // The switch covers each enumerator, so only a value cast from outside the enumeration gets
    // here.
    return "";
}

}  // namespace corvane
