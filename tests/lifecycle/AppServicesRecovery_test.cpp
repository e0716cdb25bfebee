// Start-up recovery through the application's own services: the state shown while it resumes
// interrupted meetings one after another, from the pipeline's reports as the shell applies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/AppServices.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "recording/WavFixture.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Two meetings interrupted while being transcribed, the second with or without its audio: from
// the moment recovery starts until the last of them is over, the state shown is processing, never
// idle or an error between them; once they are over it is no longer processing.
TEST(AppServicesRecovery, TheStateShownIsProcessingUntilTheLastRecoveredMeetingIsOver) {
    for (const bool secondHasItsAudio : {true, false}) {
        SCOPED_TRACE(secondHasItsAudio ? "both resumed" : "the second failed without a run");
        test::TempDir home("corvane-recovery-home");
        AppEnvironment environment(AppEnvironment::Options{
            .homeDirectory = home.path(),
            .loggingService = std::make_shared<LoggingService>(home.path() / "corvane" / "logs"),
            .permissionService = nullptr,
            .keychainStore = std::make_shared<InMemorySecretStore>(),
            .summarizationService = nullptr,
        });
        environment.storageService()->prepareStorage(*environment.loggingService());
        const auto created = std::chrono::system_clock::now() - 2h;
        for (const char* id : {"first", "second"}) {
            Job job = Job::newRecording(id, "manual", created + (id[0] == 's' ? 10min : 0min));
            job.status = "processing";
            job.stage = "transcribing_system";
            const MeetingPaths paths = environment.storageService()->createMeetingFolder(id, job.createdAt);
            job.meetingId = paths.folderURL.filename().string();
            if (id[0] == 'f' || secondHasItsAudio) {
                test::writeTone(paths.systemWavURL, 2);
                test::writeTone(paths.micWavURL, 2);
            }
            environment.jobRepository()->upsert(job);
        }

        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, AppState>> applied;
        AppServices::Reports reports;
        reports.applyState = [&](AppState state, std::uint64_t sequence) {
            const std::lock_guard lock(mutex);
            applied.emplace_back(sequence, state);
        };
        const auto services = AppServices::make(environment, {}, reports);
        services->startupRecoveryService()->recoverJobs();
        services->pipelineOrchestrator()->waitForActiveJobs();

        const std::lock_guard lock(mutex);
        std::sort(applied.begin(), applied.end());
        std::string shown;
        for (const auto& [sequence, state] : applied) shown += std::to_string(int(state)) + " ";
        SCOPED_TRACE("states shown in order: " + shown);
        // Processing until the first other state, which is the end of them all: nothing follows
        // it but itself (an idle between the two would be followed by the second's processing).
        const auto end = std::find_if(applied.begin(), applied.end(),
                                      [](const auto& each) { return each.second != AppState::processing; });
        ASSERT_NE(end, applied.end()) << "still shown as processing";
        for (auto later = end; later != applied.end(); ++later) EXPECT_EQ(later->second, end->second);
        // A meeting whose files were gone fails without a run: that is no processing error.
        bool runFailed = false;
        for (const char* id : {"first", "second"}) {
            const auto job = environment.jobRepository()->get(id);
            EXPECT_TRUE(job->isTerminal()) << id;
            runFailed = runFailed || (job->status == "failed" && job->error->code != "artifacts_missing");
        }
        EXPECT_EQ(end->second, runFailed ? AppState::error : AppState::idle);
    }
}

}  // namespace
}  // namespace corvane
