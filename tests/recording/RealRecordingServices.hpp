#pragma once
// The real storage, settings file, jobs file and log under one home folder, as a recording
// writes them; shared by the recording integration tests.
#include <filesystem>
#include <memory>

#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"

namespace corvane::test {

struct RealRecordingServices {
    explicit RealRecordingServices(const std::filesystem::path& home)
        : log(std::make_shared<LoggingService>(home / "logs")),
          settings(std::make_shared<AppSettingsStore>(home)),
          storage(std::make_shared<StorageService>(settings, std::make_shared<InMemorySecretStore>(), home)),
          jobs(std::make_shared<JobRepository>(log, 500, home)) {}

    std::shared_ptr<LoggingService> log;
    std::shared_ptr<AppSettingsStore> settings;
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<JobRepository> jobs;
};

}  // namespace corvane::test
