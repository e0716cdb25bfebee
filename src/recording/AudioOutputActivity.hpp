#pragma once

#include <cstdint>

namespace corvane {

// Frames written to each track since the recording started; the watchdog's measure of progress.
struct AudioOutputActivity {
    std::int64_t systemFramesWritten = 0;
    std::int64_t microphoneFramesWritten = 0;

    std::int64_t framesWritten() const { return systemFramesWritten + microphoneFramesWritten; }
};

}  // namespace corvane
