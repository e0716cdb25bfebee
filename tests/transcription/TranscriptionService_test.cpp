/*
 * Checks that a transcription call asks the registered module for a new provider each time,
 * whether or not the settings list a provider. A fake module writes a serial number into the
 * speaker of its result, so two results show whether one provider or two produced them. The
 * registry is exercised both empty, where a look-up throws, and as the default one, whose module
 * cleans a configuration's payload. The last test pins the wording of the timeout error.
 */
#include "transcription/TranscriptionService.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "transcription/FluidAudioSTTConfig.hpp"
#include "transcription/FluidAudioSTTModule.hpp"
#include "transcription/TranscriptionError.hpp"
#include "transcription/TranscriptionTimeoutError.hpp"

namespace corvane {
namespace {

// Counts the providers it builds and hands back the configuration-independent input.
class RecordingModule : public FluidAudioSTTModule {
  public:
    struct Provider : TranscriptionProvider {
        explicit Provider(int serial) : serial(serial) {}
        TranscriptionProviderID id() const override { return TranscriptionProviderID::fluidAudioSTT; }
        TranscriptionResult transcribe(const TranscriptionInput& input) override {
            return {
                {{0, 1, "provider " + std::to_string(serial), "", input.sourceTrack}}, input.outputDir, {}};
        }
        int serial;
    };
    std::unique_ptr<TranscriptionProvider> makeProvider(const TranscriptionRuntimeContext&) const override {
        // Incremented before use, so the first provider carries serial 1.
        return std::make_unique<Provider>(++built);
    }
    // Mutable because makeProvider is const; the test reads it through its own shared pointer to
    // the module.
    mutable std::atomic<int> built{0};
};

TEST(TranscriptionService, EveryCallBuildsAFreshProviderOfTheActiveEntry) {
    auto module = std::make_shared<RecordingModule>();
    const TranscriptionService service(TranscriptionProviderRegistry({module}));
    TranscriptionInput input;
    input.outputDir = "/out";
    for (const bool emptyList : {true, false}) {
        if (emptyList) {
            input.settings.transcription.providers.clear();
        } else {
            input.settings.transcription.providers = {
                fluidAudioSTTProviderConfiguration(std::nullopt, false)};
        }
        // The count carries over between the two passes (0 to 2, then 2 to 4), so only the
        // difference is checked.
        const int before = module->built.load();
        const auto first = service.transcribe(input);
        const auto second = service.transcribe(input);
        EXPECT_EQ(module->built.load(), before + 2);
        EXPECT_NE(first.segments[0].speaker, second.segments[0].speaker);
        EXPECT_EQ(first.outputDir, "/out");
    }
}

TEST(TranscriptionService, RegistryLooksUpModulesAndNormalizesThroughThem) {
    const TranscriptionProviderRegistry empty({});
    try {
        empty.module(TranscriptionProviderID::fluidAudioSTT);
        ADD_FAILURE();
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing transcription provider fluid_audio_stt.");
    }
    EXPECT_THROW(TranscriptionService(empty).transcribe(TranscriptionInput{}), TranscriptionError);

    auto configuration = fluidAudioSTTProviderConfiguration("id-1", false);
    configuration.payload["extra"] = "kept?";
    // With no module to ask, normalize hands the configuration back unchanged, extra key included.
    EXPECT_EQ(empty.normalize(configuration), configuration);

    const auto& registry = TranscriptionProviderRegistry::defaultRegistry();
    ASSERT_EQ(registry.modules().size(), 1u);
    EXPECT_EQ(registry.modules()[0]->title(), "FluidAudio STT");
    EXPECT_EQ(registry.modules()[0]->systemImage(), "waveform.and.person.filled");
    // The same configuration now passes through a module, which drops the unknown key but keeps
    // the id and the disabled state.
    const auto normalized = registry.normalize(configuration);
    EXPECT_EQ(normalized.payload.count("extra"), 0u);
    EXPECT_EQ(normalized.id, "id-1");
    EXPECT_FALSE(normalized.enabled);
    EXPECT_EQ(fluidAudioSTTConfig(normalized), FluidAudioSTTConfig{});
    const auto fresh = registry.defaultConfiguration(TranscriptionProviderID::fluidAudioSTT);
    EXPECT_EQ(fresh.id.size(), 36u);
    EXPECT_TRUE(fresh.enabled);
}

TEST(TranscriptionService, TimeoutErrorNamesWholeSecondsWithTheFractionDropped) {
    // Rounding would give 151 here.
    EXPECT_EQ(std::string(TranscriptionTimeoutError(150.9, "/m/tmp/system.wav").what()),
              "stt timed out after 150 seconds for /m/tmp/system.wav.");
}

}  // namespace
}  // namespace corvane
