/*
 * Runs the dashboard's model download against a real child process: the tool path given to the
 * model service is /bin/false, /bin/true or a generated shell script, so the exit status and the
 * script's own record decide the outcome. Each test starts a download on the view model, waits for
 * the downloading flag to drop, and then reads the message, the log file or the record.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/common/AtomicFile.hpp"
#include "dashboard/DashboardTestSupport.hpp"

namespace corvane {
namespace {

// Registered during static initialization, before the tests run. googletest takes ownership of the
// environment, so it must not be deleted through this pointer.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

namespace fs = std::filesystem;

// The view model over a model service whose tool is `tool`.
struct ModelRig {
    explicit ModelRig(fs::path tool) {
        auto dependencies = rig.dependencies();
        // The lambda keeps its own copy of the path, because the service outlives the
        // constructor's parameter.
        service = std::make_shared<FluidAudioSTTModelService>([tool] { return tool; });
        dependencies.transcriptionModelService = service;
        model = std::make_unique<test::RigViewModel>(rig, std::move(dependencies));
    }
    // ASSERT_TRUE returns from this helper only: after a timeout the calling test is marked as
    // failed but carries on with its next line.
    void waitForDownload() const {
        ASSERT_TRUE(test::waitUntil(
            [&] { return !model->transcriptionModels().isDownloadingTranscriptionModels(); }, 10000));
    }
    // Declared first so that it is destroyed last: the view model is built over this rig and has
    // to go before it.
    test::DashboardRig rig;
    std::shared_ptr<FluidAudioSTTModelService> service;
    std::unique_ptr<DashboardViewModel> model;
};

TEST(DashboardTranscriptionModels, ADownloadReportsItsProgressThenItsOutcome) {
    ModelRig failing("/bin/false");
    failing.model->downloadTranscriptionModels();
    EXPECT_EQ(failing.model->transcriptionModels().transcriptionModelMessage().text,
              "Downloading and preparing transcription models. This can take several minutes.");
    EXPECT_FALSE(failing.model->transcriptionModels().transcriptionModelMessage().isError);
    failing.waitForDownload();
    EXPECT_EQ(failing.model->transcriptionModels().transcriptionModelMessage().text,
              "Failed to download models: stt exited with status 1 too quickly.");
    EXPECT_TRUE(failing.model->transcriptionModels().transcriptionModelMessage().isError);
    EXPECT_EQ(failing.model->transcriptionModels().transcriptionModelStatus(), failing.service->status());

    ModelRig working("/bin/true");
    working.model->downloadTranscriptionModels();
    working.waitForDownload();
    EXPECT_EQ(working.model->transcriptionModels().transcriptionModelMessage().text,
              "Transcription models are ready.");
    EXPECT_FALSE(working.model->transcriptionModels().transcriptionModelMessage().isError);

    const fs::path log = working.rig.logger->logsDirectoryURL() / "app.log";
    // The log line may reach the file after the flag has dropped, so the file is opened and read
    // afresh on each poll.
    ASSERT_TRUE(test::waitUntil([&] {
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        return text.find("[Transcription] Transcription model download/warm-up completed.") !=
               std::string::npos;
    }));
}

TEST(DashboardTranscriptionModels, ASecondDownloadWhileOneRunsStartsNothing) {
    test::TempDir folder("corvane-stt");
    const fs::path tool = folder.path() / "stt";
    const fs::path calls = folder.path() / "calls";
    // Each run appends one line and then sleeps for 0.3 s, which keeps the first download busy
    // while the second is requested. owner_all includes the execute permission that the script
    // needs.
    writeFileAtomically(tool, "#!/bin/sh\necho run >> '" + calls.string() + "'\nsleep 0.3\n",
                        fs::perms::owner_all);
    ModelRig rig(tool);
    rig.model->downloadTranscriptionModels();
    rig.model->downloadTranscriptionModels();
    rig.waitForDownload();
    std::ifstream in(calls);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // A second process would have appended its own line, giving "run\nrun\n".
    EXPECT_EQ(text, "run\n");
}

}  // namespace
}  // namespace corvane
