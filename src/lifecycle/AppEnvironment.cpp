/*
 * Builds the long-lived services in an order set by their dependencies and keeps the application
 * state under a mutex. The logger, the settings store and the secret store come before the job
 * repository, storage and summarization services that take them as arguments. setAppState compares
 * sequence numbers under the same lock that appState reads with, so a reader gets the newest
 * accepted state.
 */
#include "lifecycle/AppEnvironment.hpp"

#include "core/keychain/SecretStoreFactory.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "transcription/TranscriptMergeService.hpp"
#include "transcription/TranscriptionService.hpp"

namespace corvane {

AppEnvironment& AppEnvironment::shared() {
    // Initialisation of a function-local static is thread-safe, so racing first callers get the
    // same finished instance.
    static AppEnvironment environment{Options{}};
    return environment;
}

AppEnvironment::AppEnvironment(const Options& options)
    : loggingService_(options.loggingService ? options.loggingService : LoggingService::shared()),
      permissionService_(options.permissionService ? options.permissionService
                                                   : std::make_shared<PermissionService>()),
      inAppNotificationStore_(std::make_shared<InAppNotificationStore>()),
      transcriptionService_(std::make_shared<TranscriptionService>()),
      transcriptMergeService_(std::make_shared<TranscriptMergeService>()) {
    auto settingsStore = std::make_shared<AppSettingsStore>(options.homeDirectory);
    appSettingsStore_ = settingsStore;
    keychainStore_ = options.keychainStore ? options.keychainStore : SecretStoreFactory::makeDefault();

    // Only the history limit is read this early; the start-up sequence loads the settings
    // again and logs what is wrong with them there.
    std::int64_t historyLimit = AppSettings::defaultSettings().application.jobsHistoryLimit;
    // Settings that fail to load leave the default limit in place, and construction goes on.
    try {
        historyLimit = settingsStore->loadSynchronously().application.jobsHistoryLimit;
    } catch (...) {
    }
    jobRepository_ = std::make_shared<JobRepository>(loggingService_, historyLimit, options.homeDirectory);
    storageService_ =
        std::make_shared<StorageService>(appSettingsStore_, keychainStore_, options.homeDirectory);
    summarizationService_ =
        options.summarizationService
            ? options.summarizationService
            : std::make_shared<SummarizationService>(
                  SummaryProviderRegistry::defaultRegistry(), keychainStore_, nullptr, nullptr,
                  [logger = loggingService_](std::string_view message, LoggingService::LogLevel level) {
                      // The callback holds the logger itself and not this object, so it does not
                      // depend on the environment's lifetime.
                      logger->log(message, level, "Summary");
                  });
}

AppState AppEnvironment::appState() const {
    std::lock_guard lock(stateMutex_);
    return appState_;
}

bool AppEnvironment::setAppState(AppState state, std::uint64_t sequence) {
    std::lock_guard lock(stateMutex_);
    // An equal number is accepted: with 5 stored, 4 is refused, while 5 and 6 are taken.
    if (sequence < storedSequence_) return false;
    storedSequence_ = sequence;
    appState_ = state;
    return true;
}

}  // namespace corvane
