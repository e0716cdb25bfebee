// The provider and the model service with the real stt tool on flite speech: what the
// pipeline does for one track, end to end.
#include <gtest/gtest.h>

#include "core/common/AtomicFile.hpp"
#include "support/ChildProcess.hpp"
#include "support/Speech.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"
#include "transcription/FluidAudioSTTDiagnostics.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"
#include "transcription/FluidAudioSTTProvider.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// The real tool from the build tree. The model service and the provider both get this path through
// a lambda, so the test covers the program itself and not a fake.
const fs::path kStt = ::corvane::test::binaryDirectory() / "libexec" / "corvane" / "stt";

TEST(FluidAudioSTTEndToEnd, WarmUpInstallsTheModelsAndATrackIsTranscribed) {
    // The models folder comes from a static function and is not private to this test, so whatever
    // an earlier run left there has to go before the "not installed" check can hold.
    fs::remove_all(FluidAudioSTTModelService::modelsDirectoryURL());
    const FluidAudioSTTModelService models([] { return kStt; });
    EXPECT_FALSE(models.status().isInstalled);
    models.downloadModels();
    const auto status = models.status();
    EXPECT_TRUE(status.isInstalled);
    EXPECT_GT(status.installedSizeBytes, 20'000'000);  // the language model alone is larger
    EXPECT_EQ(FluidAudioSTTDiagnostics(models).diagnose({}, {}).status,
              TranscriptionDiagnosticResult::Status::success);

    test::TempDir meeting;
    const fs::path wav = meeting.path() / "tmp" / "system.wav";
    fs::create_directories(wav.parent_path());
    test::speakAsRecorded("Please send me the numbers from finance before Friday.", wav);

    // Only the tool lookup is passed in, so the time limit and the later constructor arguments
    // keep their defaults, and the limit has to suit a real recording.
    FluidAudioSTTProvider provider({}, [] { return kStt; });
    TranscriptionInput input{wav, meeting.path() / "tmp" / "stt-system", SourceTrack::system, AppSettings{},
                             meeting.path() / "job.log"};
    const auto result = provider.transcribe(input);
    ASSERT_FALSE(result.segments.empty());
    std::string words;
    for (const auto& s : result.segments) words += s.text + " ";
    // Speech recognition is not exact, so two of the five words are enough. Each comparison adds 0
    // or 1, and the words are looked up in lower case because find() is case-sensitive.
    int heard = 0;
    for (const char* word : {"send", "numbers", "finance", "before", "friday"})
        heard += words.find(word) != std::string::npos;
    EXPECT_GE(heard, 2) << words;
    EXPECT_EQ(result.segments[0].speaker, "Speaker 1");
    // The log must name the audio file.
    EXPECT_NE(readFileIfExists(meeting.path() / "job.log")->find("utterance(s) from " + wav.string()),
              std::string::npos);
}

}  // namespace
}  // namespace corvane
