#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/lifecycle/AppState.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class InAppNotificationStore;
class JobRepositoryProtocol;
class LoggingService;
class PermissionService;
class SecretStoreProtocol;
class StorageServiceProtocol;
class SummarizationService;
class TranscriptMergeService;
class TranscriptionService;

// The composition root: builds, once per process and in a fixed order, the long-lived
// services every other part reaches, and holds the application state that the tray, the
// dashboard and the local API show. The services that report to a front end are built by
// `AppServices`, on first use.
//
// Thread-safe: the services guard themselves; the state is kept under a lock.
class AppEnvironment {
  public:
    // What tests put in place of the user's own; none means the default.
    struct Options {
        // The folder that holds "corvane"; none means the user's home folder.
        std::optional<std::filesystem::path> homeDirectory;
        std::shared_ptr<LoggingService> loggingService;
        std::shared_ptr<PermissionService> permissionService;
        std::shared_ptr<SecretStoreProtocol> keychainStore;
        std::shared_ptr<SummarizationService> summarizationService;
    };

    // The one instance of the process, built on first use.
    static AppEnvironment& shared();

    explicit AppEnvironment(const Options& options);
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    const std::shared_ptr<LoggingService>& loggingService() const { return loggingService_; }
    const std::shared_ptr<PermissionService>& permissionService() const { return permissionService_; }
    const std::shared_ptr<InAppNotificationStore>& inAppNotificationStore() const {
        return inAppNotificationStore_;
    }
    const std::shared_ptr<AppSettingsStoreProtocol>& appSettingsStore() const { return appSettingsStore_; }
    const std::shared_ptr<SecretStoreProtocol>& keychainStore() const { return keychainStore_; }
    const std::shared_ptr<StorageServiceProtocol>& storageService() const { return storageService_; }
    const std::shared_ptr<TranscriptionService>& transcriptionService() const {
        return transcriptionService_;
    }
    const std::shared_ptr<TranscriptMergeService>& transcriptMergeService() const {
        return transcriptMergeService_;
    }
    const std::shared_ptr<SummarizationService>& summarizationService() const {
        return summarizationService_;
    }
    const std::shared_ptr<JobRepositoryProtocol>& jobRepository() const { return jobRepository_; }

    AppState appState() const;
    // Stores `state` unless a state decided later than `sequence` was stored already; true
    // when stored. Decisions can reach the shell out of order (a late "processing" after
    // "idle"); their numbers (ShownAppState) keep the newest.
    bool setAppState(AppState state, std::uint64_t sequence);

  private:
    std::shared_ptr<LoggingService> loggingService_;
    std::shared_ptr<PermissionService> permissionService_;
    std::shared_ptr<InAppNotificationStore> inAppNotificationStore_;
    std::shared_ptr<TranscriptionService> transcriptionService_;
    std::shared_ptr<TranscriptMergeService> transcriptMergeService_;
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<StorageServiceProtocol> storageService_;
    std::shared_ptr<SummarizationService> summarizationService_;

    mutable std::mutex stateMutex_;
    AppState appState_ = AppState::idle;
    std::uint64_t storedSequence_ = 0;
};

}  // namespace corvane
