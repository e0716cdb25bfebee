#pragma once
#include <optional>

#include "dashboard/StatusLine.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"

namespace corvane {

// The speech models as the transcription settings show them.
struct TranscriptionModelsState {
    TranscriptionModelStatus status;
    bool isDownloading = false;
    StatusLine message;
};

}  // namespace corvane
