#pragma once
#include "dashboard/DashboardSection.hpp"
#include "dashboard/StatusLine.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"

namespace corvane {

// The speech models' card: where they are, whether they are ready, and their download.
class DashboardTranscriptionModelsSection : public DashboardSection {
    Q_OBJECT

  public:
    DashboardTranscriptionModelsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                        const std::uint64_t& generation);

    const TranscriptionModelStatus& transcriptionModelStatus() const { return transcriptionModelStatus_; }
    bool isDownloadingTranscriptionModels() const { return isDownloadingTranscriptionModels_; }
    const StatusLine& transcriptionModelMessage() const { return transcriptionModelMessage_; }

    // Looks at the models folder off the GUI thread.
    void refreshTranscriptionModelStatus();
    void downloadTranscriptionModels();
    // The dashboard stopped: a download under way is no longer shown.
    void stop();

  private:
    TranscriptionModelStatus transcriptionModelStatus_;
    bool isDownloadingTranscriptionModels_ = false;
    StatusLine transcriptionModelMessage_;
};

}  // namespace corvane
