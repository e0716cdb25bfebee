#pragma once
// What the tests of the running application shell share.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/DBusSession.hpp"
#include "support/PulseAudioServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

namespace corvane::test {

// Polls `condition` while the UI thread keeps taking the shell's posted work.
template <typename Condition>
bool waitWithEvents(Condition condition, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeout);
}

// The launched shell with the real services behind it: a private audio server with flite
// speech, private session and system buses, the real delegate, recorder, pipeline, stt, ffmpeg
// and zip, over a private home; the summary provider is the scripted double.
class AppShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        if (!PulseAudioServer::available()) GTEST_SKIP() << "PulseAudio is not installed";
        pulse = std::make_unique<PulseAudioServer>();
        systemBus = std::make_unique<DBusSession>();
        variables.set("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address());
        session = std::make_unique<DBusSession>();
        variables.set("CORVANE_CLI_DIR", (binaryDirectory() / "libexec" / "corvane").string());

        AppEnvironment::Options options;
        options.homeDirectory = home.path();
        options.loggingService = std::make_shared<LoggingService>(home.path() / "corvane" / "logs");
        options.keychainStore = std::make_shared<InMemorySecretStore>();
        options.summarizationService = makeSummarizationService(summaryProvider);
        environment = std::make_unique<AppEnvironment>(options);
        beforeLaunch();
        AppDelegate::Options delegateOptions;
        delegateOptions.terminate = [] {};
        delegateOptions.services.deliver = [](const std::string&, const std::string&) {};
        delegateOptions.openFolder = [](const std::filesystem::path&) {};
        adjustServices(delegateOptions.services);
        delegate = std::make_unique<AppDelegate>(*environment, delegateOptions);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(
            waitWithEvents([&] { return log().find("Corvane started, version") != std::string::npos; }, 30s))
            << log();
    }

    void TearDown() override {
        if (delegate) {
            delegate->waitForBackgroundTasks();
            delegate->pipelineOrchestrator()->waitForActiveJobs();
            delegate.reset();
        }
    }

    // What a test stores under the home before the shell reads it at launch.
    virtual void beforeLaunch() {}
    // What a test changes of the services' options (the last stages' timing, say).
    virtual void adjustServices(AppServices::Options&) {}

    std::string log() const { return readText(home.path() / "corvane" / "logs" / "app.log"); }
    std::vector<Job> jobs() const { return environment->jobRepository()->load(); }

    TempDir home;
    ScopedEnvironment variables;
    std::unique_ptr<PulseAudioServer> pulse;
    std::unique_ptr<DBusSession> systemBus;
    std::unique_ptr<DBusSession> session;
    std::shared_ptr<SummaryProviderDouble::Behaviour> summaryProvider =
        std::make_shared<SummaryProviderDouble::Behaviour>();
    std::unique_ptr<AppEnvironment> environment;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace corvane::test
