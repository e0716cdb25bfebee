/*
 * Checks how the model service decides that the speech models are installed, what it reports when
 * they are not, and how its warm-up run of the tool behaves. The status tests build a models
 * folder by hand and read it back through status(), and the diagnostics turn the same status into
 * a message for the user. The warm-up tests call downloadModels() with a fake tool and inspect the
 * arguments it recorded. The models folder is shared by the tests and has a fixed place, so the
 * fixture empties it before and after each one. The last test examines the silent audio file byte
 * by byte.
 */
#include "transcription/FluidAudioSTTModelService.hpp"

#include <gtest/gtest.h>

#include "FakeStt.hpp"
#include "core/common/AtomicFile.hpp"
#include "transcription/FluidAudioSTTDiagnostics.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// Removes the models folder on both sides of a test: before, so that leftovers cannot make a
// status look installed, and after, so that dummy files are not taken for real models by a later
// test.
class ModelServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::remove_all(FluidAudioSTTModelService::modelsDirectoryURL()); }
    void TearDown() override { fs::remove_all(FluidAudioSTTModelService::modelsDirectoryURL()); }

    // The temporary folder of the last warm-up, as the tool was told it.
    fs::path lastTemporaryFolder() const {
        // The recorded arguments are the audio file, "--output", the folder and
        // "--transcribe-only", so the folder is at index 2. With fewer than three arguments the
        // result is an empty path.
        const auto arguments = stt_.arguments("warmup");
        return arguments.size() > 2 ? fs::path(arguments[2]) : fs::path();
    }
    // Returns the message of a failed warm-up, or an empty string when downloadModels() returns
    // normally. An exception of another type is not caught and fails the test.
    std::string downloadError(const FluidAudioSTTModelService& service) const {
        try {
            service.downloadModels();
        } catch (const FluidAudioSTTModelServiceError& e) {
            return e.what();
        }
        return "";
    }

    // Declared before service_, whose lambda reads it through this: members are destroyed in
    // reverse order, so the fake outlives the service that points at it.
    test::FakeStt stt_;
    FluidAudioSTTModelService service_{[this] { return stt_.path(); }};
};

TEST_F(ModelServiceTest, WithoutAModelsFolderNothingIsInstalledAndTheCheckListsEveryFile) {
    const auto status = service_.status();
    EXPECT_FALSE(status.isInstalled);
    EXPECT_EQ(status.installedSizeBytes, 0);
    // The whole list is compared, order included, because the message below prints the paths in
    // that same order.
    EXPECT_EQ(status.missingRelativePaths, FluidAudioSTTModelService::requiredRelativePaths());
    EXPECT_EQ(status.missingRelativePaths.size(), 9u);
    EXPECT_EQ(status.installedSizeDescription(), "Zero KB");

    const auto result = FluidAudioSTTDiagnostics(service_).diagnose({}, {});
    EXPECT_EQ(result.status, TranscriptionDiagnosticResult::Status::failure);
    EXPECT_EQ(
        result.message,
        "Missing FluidAudio model files: en-us/en-us/feat.params, en-us/en-us/mdef, en-us/en-us/means, "
        "en-us/en-us/noisedict, en-us/en-us/sendump, en-us/en-us/transition_matrices, en-us/en-us/variances, "
        "en-us/en-us.lm.bin, en-us/cmudict-en-us.dict");
}

TEST_F(ModelServiceTest, InstalledWhenEveryRequiredPathIsThereAndTheSizeCountsVisibleFilesThroughLinks) {
    const fs::path models = FluidAudioSTTModelService::modelsDirectoryURL();
    const auto required = FluidAudioSTTModelService::requiredRelativePaths();
    test::TempDir package;
    // Stops one short of the end: of the nine required paths, the first eight become plain files
    // of 100 bytes, and the last is left for the link below.
    for (std::size_t i = 0; i + 1 < required.size(); ++i) {
        fs::create_directories((models / required[i]).parent_path());
        writeFileAtomically(models / required[i], std::string(100, 'x'));
    }
    // The last one is a link into a package, as the tool makes them.
    writeFileAtomically(package / "dict", std::string(1000, 'd'));
    fs::create_symlink(package / "dict", models / required.back());
    // Not a required file, yet visible, so its 10 bytes count towards the size. The entries after
    // it start with a dot, one as a folder and one as a file, and must add nothing.
    writeFileAtomically(models / "extra.bin", std::string(10, 'e'));
    fs::create_directories(models / ".hidden");
    writeFileAtomically(models / ".hidden" / "big", std::string(5000, 'h'));
    writeFileAtomically(models / ".partial", std::string(5000, 'p'));

    const auto status = service_.status();
    EXPECT_TRUE(status.isInstalled);
    EXPECT_TRUE(status.missingRelativePaths.empty());
    // 800 bytes of plain files, 1000 for the target of the link (not the length of the link
    // itself) and 10 for the extra file make 1810, which the description gives as "2 KB".
    EXPECT_EQ(status.installedSizeBytes, 8 * 100 + 1000 + 10);
    EXPECT_EQ(status.installedSizeDescription(), "2 KB");
    EXPECT_EQ(FluidAudioSTTDiagnostics(service_).diagnose({}, {}),
              (TranscriptionDiagnosticResult{TranscriptionDiagnosticResult::Status::success,
                                             "Transcription models are ready."}));

    // A link whose target is gone counts as missing.
    fs::remove(package / "dict");
    EXPECT_EQ(service_.status().missingRelativePaths, std::vector<std::string>{required.back()});
}

// Files the tool links at its first run are missing only until then; files the speech package
// lacks too are missing for good, and the status says what to install.
TEST_F(ModelServiceTest, FilesTheSpeechPackageLacksAreUnavailableAndNamed) {
    // The models folder is empty here too, so files are missing, but the default package can
    // supply them and none is unavailable.
    EXPECT_TRUE(service_.status().unavailableRelativePaths.empty())
        << "the package of this build is installed";
    EXPECT_EQ(service_.status().unavailableDescription(), "");

    test::TempDir package;
    const auto required = FluidAudioSTTModelService::requiredRelativePaths();
    // Starts at 1, so the package lacks just the first required path, en-us/en-us/feat.params.
    for (std::size_t i = 1; i < required.size(); ++i) {
        fs::create_directories((package / required[i]).parent_path());
        writeFileAtomically(package / required[i], "x");
    }
    // The second argument replaces the package folder that the service compares the required paths
    // with.
    const FluidAudioSTTModelService withoutPackage([this] { return stt_.path(); }, package.path());
    const auto status = withoutPackage.status();
    // The two lists answer different questions: all nine files are absent from the models folder,
    // but only one cannot be linked from the package.
    EXPECT_EQ(status.missingRelativePaths.size(), 9u);
    EXPECT_EQ(status.unavailableRelativePaths, std::vector<std::string>{"en-us/en-us/feat.params"});
    EXPECT_EQ(
        status.unavailableDescription(),
        "Speech model files are missing: en-us/en-us/feat.params; install the pocketsphinx-en-us package");
    const auto result = FluidAudioSTTDiagnostics(withoutPackage).diagnose({}, {});
    EXPECT_EQ(result.status, TranscriptionDiagnosticResult::Status::failure);
    // The message still lists the missing files first, and the advice to install the package is
    // added at its end only because something is unavailable.
    EXPECT_TRUE(result.message.starts_with("Missing FluidAudio model files: en-us/en-us/feat.params, "));
    EXPECT_TRUE(result.message.ends_with("; install the pocketsphinx-en-us package")) << result.message;
}

TEST_F(ModelServiceTest, WarmUpRunsTheToolOnASecondOfSilenceAndCleansUp) {
    service_.downloadModels();
    const auto arguments = stt_.arguments("warmup");
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_TRUE(arguments[0].ends_with("/warmup.wav"));
    // Here the option and the folder are two separate arguments, whereas the provider joins them
    // as "--output=<folder>".
    EXPECT_EQ(arguments[1], "--output");
    // The silent audio file lies inside the output folder, so removing that one folder cleans up
    // both.
    EXPECT_EQ(fs::path(arguments[0]).parent_path(), fs::path(arguments[2]));
    EXPECT_TRUE(fs::path(arguments[2]).filename().string().starts_with("corvane-transcription-models-"));
    EXPECT_EQ(arguments[3], "--transcribe-only");
    EXPECT_FALSE(fs::exists(arguments[2]));
}

TEST_F(ModelServiceTest, OnlyAQuickFailureOrASignalFailsTheWarmUp) {
    // A program that fails at once: a script could take longer than the window on a busy machine.
    const FluidAudioSTTModelService failsAtOnce([] { return fs::path("/bin/false"); });
    EXPECT_EQ(downloadError(failsAtOnce), "Failed to download models: stt exited with status 1 too quickly.");

    // The tool now stays alive for at least 0.6 seconds, which is past the window in which a
    // non-zero exit fails the warm-up. The exit status 1 is therefore ignored and no exception is
    // thrown.
    stt_.setSleep("0.6");
    stt_.setExitStatus(1);
    EXPECT_EQ(downloadError(service_), "");  // a late failure counts as a finished download

    stt_.killSelf();
    EXPECT_EQ(downloadError(service_), "Failed to download models: stt terminated unexpectedly.");
    // The temporary folder has to go on the failing path as well, not only after a normal run.
    EXPECT_FALSE(fs::exists(lastTemporaryFolder()));
}

TEST_F(ModelServiceTest, SilentInputIsOneSecondOfFloatSilenceAtSixteenKilohertz) {
    test::TempDir dir;
    FluidAudioSTTModelService::makeSilentWAV(dir / "s.wav");
    const auto bytes = *readFileIfExists(dir / "s.wav");
    // RIFF header with format 3 (IEEE float), one channel, 16000 Hz, 32 bits; 64000 data bytes.
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // In a canonical WAV header the format code starts at byte 20 and the channel count at byte
    // 22, both little-endian, so the low byte is enough for values this small.
    EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 3);
    EXPECT_EQ(static_cast<unsigned char>(bytes[22]), 1);
    // 16000 is 0x3E80, stored low byte first as 80 3e 00 00. The explicit length 4 is needed
    // because the string would otherwise end at its first zero byte.
    EXPECT_NE(bytes.find(std::string("\x80\x3e\x00\x00", 4)), std::string::npos);
    EXPECT_GE(bytes.size(), 64000u);
    // One second is 16000 samples of 4 bytes, or 64000 bytes. A float 0.0 consists of zero bits
    // only, so no other byte may occur in that last part of the file.
    EXPECT_EQ(bytes.find_first_not_of('\0', bytes.size() - 64000), std::string::npos);
}

}  // namespace
}  // namespace corvane
