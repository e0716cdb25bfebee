/*
 * Builds the application environment on a temporary home directory with an in-memory secret store.
 * The tests check where the job history limit comes from, that the services handed in are the ones
 * handed out, and that numbered state reports cannot go backwards. A changed settings file is
 * checked by constructing a new environment on the same home.
 */
#include "lifecycle/AppEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class AppEnvironmentTest : public ::testing::Test {
  protected:
    // Each call creates a new log service and secret store, so a test that compares pointers must
    // keep one Options object and build from that.
    AppEnvironment::Options options() const {
        AppEnvironment::Options o;
        o.homeDirectory = home.path();
        o.loggingService = std::make_shared<LoggingService>(home.path() / "corvane" / "logs");
        o.keychainStore = std::make_shared<InMemorySecretStore>();
        return o;
    }
    // The limit is read from the concrete JobRepository, so the cast must succeed: with another
    // implementation it would yield null and the call would dereference it.
    std::int64_t historyLimitOf(const AppEnvironment& environment) const {
        return std::dynamic_pointer_cast<JobRepository>(environment.jobRepository())->historyLimit();
    }

    test::TempDir home;
};

TEST_F(AppEnvironmentTest, JobHistoryLimitComesFromTheSettingsFileAndFallsBackToTheDefault) {
    // No settings file has been written yet, so this is the default.
    EXPECT_EQ(historyLimitOf(AppEnvironment(options())), 500);

    AppSettings settings = AppSettings::defaultSettings();
    settings.application.jobsHistoryLimit = 20;
    AppSettingsStore(home.path()).save(settings);
    EXPECT_EQ(historyLimitOf(AppEnvironment(options())), 20);

    // Opening the stream truncates the file saved above, whose directory already exists. The
    // unreadable text brings back 500, not the earlier 20.
    std::ofstream(home.path() / "corvane" / "config" / "settings.json") << "{ not json";
    EXPECT_EQ(historyLimitOf(AppEnvironment(options())), 500);
}

TEST_F(AppEnvironmentTest, SharesOneSecretStoreAndLogAndStartsIdle) {
    const auto o = options();
    AppEnvironment environment(o);
    EXPECT_EQ(environment.keychainStore(), o.keychainStore);
    EXPECT_EQ(environment.loggingService(), o.loggingService);
    EXPECT_EQ(environment.appState(), AppState::idle);
    // Comparing with null first turns pointers of different types into bools that fit one list.
    for (const bool built :
         {environment.permissionService() != nullptr, environment.inAppNotificationStore() != nullptr,
          environment.appSettingsStore() != nullptr, environment.storageService() != nullptr,
          environment.transcriptionService() != nullptr, environment.transcriptMergeService() != nullptr,
          environment.summarizationService() != nullptr, environment.jobRepository() != nullptr})
        EXPECT_TRUE(built);
}

TEST_F(AppEnvironmentTest, AnOlderStateReportNeverReplacesANewerOne) {
    AppEnvironment environment(options());
    const std::uint64_t processing = 1;  // decided first, arrives last
    const std::uint64_t idle = 2;
    // Report 2 arrives first and is stored; report 1 is then lower, so it is refused with false
    // and the state stays idle.
    EXPECT_TRUE(environment.setAppState(AppState::idle, idle));
    EXPECT_FALSE(environment.setAppState(AppState::processing, processing));
    EXPECT_EQ(environment.appState(), AppState::idle);

    // In order, each report is stored; the same report applied again is no older.
    const std::uint64_t recording = 3;
    EXPECT_TRUE(environment.setAppState(AppState::recording, recording));
    EXPECT_TRUE(environment.setAppState(AppState::recording, recording));
    EXPECT_EQ(environment.appState(), AppState::recording);
}

}  // namespace
}  // namespace corvane
