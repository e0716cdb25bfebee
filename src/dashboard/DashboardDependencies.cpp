#include "dashboard/DashboardDependencies.hpp"

#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/AppServices.hpp"
#include "recording/RecorderMessages.hpp"

namespace corvane {

DashboardDependencies makeDashboardDependencies(const std::shared_ptr<AppServices>& services) {
    AppEnvironment& environment = services->environment();
    DashboardDependencies dependencies;
    // The adapter is built on first use, so the dashboard asks for it only when it reads.
    const std::weak_ptr<AppServices> weak = services;
    // The state as decided, not as the tray has taken it yet: a refresh made right after a
    // change would otherwise show the state before it, beside the new reason. The reason is kept
    // in English for the log and the API; the window shows it in the user's language.
    dependencies.appStateProvider = [weak]() -> AppStateReading {
        const auto owner = weak.lock();
        if (!owner) return AppState::idle;
        auto shown = owner->shownState();
        // A device missing at the services' last look is looked at again first, so that one back
        // by now ends a start refused for want of it in this very reading: Record is not offered
        // beside that refusal (nor while that look finds it missing still).
        if (shown.requiredDeviceMissing) {
            owner->followRequiredPermissions();
            shown = owner->shownState();
        }
        AppStateReading reading(shown.state);
        reading.startingRecording = shown.startingRecording;
        if (shown.startFailure) reading.startFailure = localizedRecorderMessage(*shown.startFailure);
        reading.requiredDeviceMissing = shown.requiredDeviceMissing;
        for (const CaptureTrack track : owner->recordingAdapter()->tracksWithoutAudio())
            (track == CaptureTrack::microphone ? reading.microphoneWithoutAudio
                                               : reading.systemAudioWithoutAudio) = true;
        return reading;
    };
    dependencies.microphonePausedProvider = [weak] {
        const auto owner = weak.lock();
        return owner && owner->recordingAdapter()->isMicrophonePaused();
    };
    dependencies.audioLevelsProvider = [weak] {
        const auto owner = weak.lock();
        return owner ? owner->recordingAdapter()->audioLevels() : AudioLevelSnapshot{};
    };
    dependencies.applyMicrophoneVoiceProcessingAction = [weak](bool enabled) {
        if (const auto owner = weak.lock())
            owner->recordingAdapter()->setMicrophoneVoiceProcessingEnabled(enabled);
    };
    dependencies.startRecordingAction = [weak] {
        if (const auto owner = weak.lock()) owner->startRecording();
    };
    dependencies.stopRecordingAction = [weak] {
        if (const auto owner = weak.lock()) owner->stopRecording();
    };
    dependencies.forceStopRecordingAction = [weak] {
        if (const auto owner = weak.lock()) owner->forceStopRecording();
    };
    dependencies.toggleMicrophonePauseAction = [weak] {
        if (const auto owner = weak.lock()) owner->toggleMicrophonePause();
    };
    dependencies.summaryRepeated = [weak](const std::string& jobId) {
        if (const auto owner = weak.lock()) owner->noteSummaryRepeated(jobId);
    };
    dependencies.jobRepository = environment.jobRepository();
    dependencies.appSettingsStore = environment.appSettingsStore();
    dependencies.keychainStore = environment.keychainStore();
    dependencies.permissionService = environment.permissionService();
    dependencies.storageService = environment.storageService();
    dependencies.summarizationService = environment.summarizationService();
    dependencies.loggingService = environment.loggingService();
    return dependencies;
}

}  // namespace corvane
