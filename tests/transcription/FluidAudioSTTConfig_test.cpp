/*
 * Checks how a provider entry travels between JSON, its generic payload and the typed speaker
 * settings. Reading a payload falls back to defaults or clamps instead of failing, while a
 * malformed entry around it throws. The last test writes through the settings object and reads
 * back, showing that an update changes the payload but keeps the entry's identity and enabled
 * flag.
 */
#include "transcription/FluidAudioSTTConfig.hpp"

#include <gtest/gtest.h>

#include "core/common/JsonRead.hpp"
#include "core/settings/TranscriptionProviderConfiguration.hpp"

namespace corvane {
namespace {
using json = nlohmann::json;

TEST(TranscriptionProviderConfiguration, EntryReadsLenientlyAndRejectsUnknownProviders) {
    const auto entry = json::object().get<TranscriptionProviderConfiguration>();
    // A missing id is filled in with 36 characters, the length of a UUID in text form.
    EXPECT_EQ(entry.id.size(), 36u);
    EXPECT_EQ(entry.provider, TranscriptionProviderID::fluidAudioSTT);
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.payload.empty());
    const json written = entry;
    EXPECT_EQ(written, (json{{"id", entry.id},
                             {"provider", "fluid_audio_stt"},
                             {"enabled", true},
                             {"payload", json::object()}}));
    // Provider names are matched with their case.
    EXPECT_THROW(json::parse(R"({"provider": "FLUID_AUDIO_STT"})").get<TranscriptionProviderConfiguration>(),
                 JsonDecodeError);
    // Leniency covers absent keys, not wrong types: the number 1 is not taken as true.
    EXPECT_THROW(json::parse(R"({"enabled": 1})").get<TranscriptionProviderConfiguration>(), JsonDecodeError);
}

// One payload as JSON text and the config expected after defaults and clamping.
struct PayloadCase {
    const char* payload;
    FluidAudioSTTConfig expected;
};

TEST(FluidAudioSTTConfig, PayloadReadsWholeOrDefaultThenNormalized) {
    // There are two stages. A missing key or a wrong type discards the whole payload, so the count
    // given as "4" also loses the valid "fixed" and 0.5. A payload that reads whole is then
    // corrected field by field: "Fixed" becomes "auto" while 3 and 0.5 stay, count 0 becomes 1 and
    // 25 becomes 10, threshold 0.05 becomes 0.1 and 1.5 becomes 1.0. An integer 1 is accepted as a
    // threshold.
    const PayloadCase cases[] = {
        {R"({"speakersMode": "fixed"})", {"auto", 2, 0.35}},
        {R"({"speakersMode": "Fixed", "speakersCount": 3, "threshold": 0.5})", {"auto", 3, 0.5}},
        {R"({"speakersMode": "calendar", "speakersCount": 0, "threshold": 0.05})", {"calendar", 1, 0.1}},
        {R"({"speakersMode": "fixed", "speakersCount": 25, "threshold": 1.5})", {"fixed", 10, 1.0}},
        {R"({"speakersMode": "fixed", "speakersCount": "4", "threshold": 0.5})", {"auto", 2, 0.35}},
        {R"({"speakersMode": "fixed", "speakersCount": 4, "threshold": 1})", {"fixed", 4, 1.0}},
    };
    for (const auto& c : cases) {
        auto entry = fluidAudioSTTProviderConfiguration();
        entry.payload = payloadFromJson(json::parse(c.payload));
        EXPECT_EQ(fluidAudioSTTConfig(entry), c.expected) << c.payload;
    }
}

TEST(FluidAudioSTTConfig, FactoryAndNormalizationStoreExactlyTheThreeKeys) {
    // The factory normalizes too: "odd" becomes "auto", 99 becomes 10 and 0.0 becomes 0.1.
    const auto entry = fluidAudioSTTProviderConfiguration("x", false, {"odd", 99, 0.0});
    EXPECT_EQ(entry.id, "x");
    EXPECT_FALSE(entry.enabled);
    EXPECT_EQ(jsonObject(entry.payload),
              json::parse(R"({"speakersCount": 10, "speakersMode": "auto", "threshold": 0.1})"));
    EXPECT_EQ(jsonObject(fluidAudioSTTProviderConfiguration().payload),
              json::parse(R"({"speakersCount": 2, "speakersMode": "auto", "threshold": 0.35})"));

    auto extra = entry;
    // Normalizing rebuilds the payload from the known keys, so this extra one disappears while the
    // id stays.
    extra.payload["other"] = ConfigurationPayloadValue(true);
    const auto normalized = normalizeFluidAudioSTTConfiguration(extra);
    EXPECT_EQ(normalized.payload, entry.payload);
    EXPECT_EQ(normalized.id, "x");
}

TEST(TranscriptionSettings, ToolSettingsWriteKeepsTheEntry) {
    TranscriptionSettings settings;
    // With no entry to update, the first write has to add one, and it starts enabled.
    settings.providers.clear();
    setFluidAudioSTTConfig(settings, FluidAudioSTTConfig{"fixed", 4, 0.5});
    ASSERT_EQ(settings.providers.size(), 1u);
    EXPECT_TRUE(settings.providers[0].enabled);
    const auto id = settings.providers[0].id;
    // The second write must reuse that entry: the list stays at one, the id is unchanged, and 25
    // is stored as 10.
    setFluidAudioSTTConfig(settings, FluidAudioSTTConfig{"fixed", 25, 0.5});
    ASSERT_EQ(settings.providers.size(), 1u);
    EXPECT_EQ(settings.providers[0].id, id);
    EXPECT_EQ(fluidAudioSTTConfig(settings), (FluidAudioSTTConfig{"fixed", 10, 0.5}));

    // Changing the settings must not switch a disabled provider back on, and its config stays
    // readable while disabled.
    settings.providers[0].enabled = false;
    setFluidAudioSTTConfig(settings, FluidAudioSTTConfig{"calendar", 3, 0.4});
    EXPECT_FALSE(settings.providers[0].enabled);
    EXPECT_EQ(fluidAudioSTTConfig(settings).speakersMode, "calendar");
}

}  // namespace
}  // namespace corvane
