/*
 * Pins down the numbers and texts of the recorder's contract: the level meter's scale, smoothing
 * and fading, the echo-cancellation raw values, the errors' messages and the defaults a recorder
 * inherits from AudioRecording. The meter's static functions are checked through tables, then one
 * AudioLevelMeter object is taken through the same rules with the time passed in, so no test
 * sleeps. MinimalRecorder overrides just the required operations, which leaves the inherited
 * behaviour to be observed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "recording/AudioLevelMeter.hpp"
#include "recording/AudioRecording.hpp"
#include "recording/EchoCancellationStatus.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/RecordingErrors.hpp"

namespace corvane {
namespace {

// At 48000 samples a second the default 4800 samples last 0.1 s, exactly 44 periods of 440 Hz, so
// the RMS is the amplitude over the square root of 2 with no error from a cut period.
std::vector<float> sine(double amplitude, std::size_t count = 4800) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(amplitude *
                                    std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000));
    }
    return out;
}

TEST(AudioLevelMeterTest, LevelOfABufferFollowsTheDecibelScale) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        double expected;
    };
    std::vector<float> square(4800);
    // The sign flips every 50 samples but the magnitude stays 1, so the RMS is 1, the 0 dBFS top
    // of the scale.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    // The level is linear in decibels, from 0 at -55 dBFS to 1 at 0 dBFS. The 0.1 sine has an RMS
    // of 0.0707, or -23.01 dB, so (-23.01 + 55) / 55 = 0.582. Samples of 4.0 lie near +12 dB and
    // would give 1.22 without the clamp. Silence and an empty buffer must give 0, not the result
    // of a logarithm of 0 or a division by 0.
    const std::vector<Case> cases = {
        {"digital silence", std::vector<float>(4800, 0.0f), 0.0},
        {"no samples", {}, 0.0},
        {"full-scale square", square, 1.0},
        {"sine of amplitude 0.1 (about -23 dBFS)", sine(0.1),
         (20 * std::log10(0.1 / std::sqrt(2.0)) + 55) / 55},
        {"-55 dBFS floor", std::vector<float>(100, static_cast<float>(std::pow(10.0, -55.0 / 20))), 0.0},
        {"louder than full scale is clamped", std::vector<float>(100, 4.0f), 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(AudioLevelMeter::normalizedRMSLevel(c.samples), c.expected, 1e-4) << c.name;
    }
    // A literal result, so that a slip in the table's own formula cannot go unnoticed.
    EXPECT_NEAR(AudioLevelMeter::normalizedRMSLevel(sine(0.1)), 0.58, 0.01);
}

TEST(AudioLevelMeterTest, MeterRisesAtOnceAndFallsGradually) {
    struct Case {
        double stored, incoming, expected;
    };
    // A fall keeps 0.72 of the stored level and adds 0.28 of the new one: 0.5 * 0.72 + 0.2 * 0.28
    // = 0.416. A rise takes the new level as it is.
    for (const auto& c :
         std::vector<Case>{{0.5, 0.2, 0.416}, {0.5, 0.9, 0.9}, {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}}) {
        EXPECT_NEAR(AudioLevelMeter::smoothed(c.stored, c.incoming), c.expected, 1e-9)
            << c.stored << " <- " << c.incoming;
    }
}

TEST(AudioLevelMeterTest, MicrophoneReadingFadesWhenBuffersStop) {
    struct Case {
        double stored, ageSeconds, expected;
    };
    // A reading holds for 0.35 s, then shrinks by exp(-5 * the seconds past that): at 1 s, 0.5 *
    // exp(-3.25) = 0.0194. Small results become exactly 0: exp(-4.6) = 0.01005 is kept, exp(-4.75)
    // = 0.00865 is not.
    for (const auto& c : std::vector<Case>{{0.5, 0.0, 0.5},
                                           {0.5, 0.35, 0.5},
                                           {0.5, 1.0, 0.5 * std::exp(-5 * 0.65)},
                                           {0.5, 1.5, 0.0},
                                           {1.0, 1.27, std::exp(-5 * 0.92)},
                                           {1.0, 1.3, 0.0}}) {
        EXPECT_NEAR(AudioLevelMeter::decayed(c.stored, std::chrono::duration<double>(c.ageSeconds)),
                    c.expected, 1e-6)
            << c.stored << " after " << c.ageSeconds << " s";
    }
    EXPECT_NEAR(AudioLevelMeter::decayed(0.5, std::chrono::seconds(1)), 0.019, 0.001);

    AudioLevelMeter meter;
    const auto now = AudioLevelMeter::TimePoint::clock::now();
    EXPECT_EQ(meter.decayedAt(now), 0.0) << "a fresh meter reads 0";
    // The first update rises from 0 to 0.8 at once and the second falls to 0.632. The reading 100
    // ms later is still within the 0.35 s hold, so no fading enters the expected value.
    meter.update(0.8, now);
    meter.update(0.2, now);
    EXPECT_NEAR(meter.decayedAt(now + std::chrono::milliseconds(100)), 0.2 * 0.28 + 0.8 * 0.72, 1e-9);
    meter.reset(now);
    EXPECT_EQ(meter.decayedAt(now), 0.0);
}

TEST(EchoCancellationStatusTest, RawValuesAreExactAndCaseSensitive) {
    for (const auto status : {EchoCancellationStatus::enabled, EchoCancellationStatus::disabled,
                              EchoCancellationStatus::unknown, EchoCancellationStatus::bypassed}) {
        // Each raw value must lead back to its own status, so a spelling changed in one direction
        // alone fails here.
        EXPECT_EQ(echoCancellationStatusFromRaw(rawValue(status)), status);
    }
    EXPECT_EQ(echoCancellationStatusFromRaw("Enabled"), std::nullopt);
    EXPECT_EQ(echoCancellationStatusFromRaw("DISABLED"), std::nullopt);
    EXPECT_EQ(echoCancellationStatusFromRaw(""), std::nullopt);
}

TEST(RecordingErrorsTest, DescriptionsAreTheStoredTexts) {
    struct Case {
        // Strings rather than pointers: the errors below are temporaries, and what() would point
        // into objects already destroyed when the loop reads them.
        std::string actual, expected;
    };
    // Seconds are rounded to the nearest whole number, so 299.5 and 300.2 both read 300 and 0.4
    // reads 0. A text handed to an error is kept as given, even an empty one.
    const std::vector<Case> cases = {
        {RecordingAlreadyActiveError().what(), "A recording session is already active."},
        {NoActiveRecordingError().what(), "There is no active recording session."},
        {NotCalendarRecordingError().what(), "Auto-stop can only be disabled for calendar recordings."},
        {RecordingOutputInvalidError().what(), "Recorder output files are missing or empty."},
        {RecordingOutputInvalidError("Unable to determine duration for x").what(),
         "Unable to determine duration for x"},
        {RecorderAlreadyStoppedError("").what(), ""},
        {RecorderHungError(300).what(), "Recorder output stalled for 300 seconds."},
        {RecorderHungError(299.5).what(), "Recorder output stalled for 300 seconds."},
        {RecorderHungError(300.2).what(), "Recorder output stalled for 300 seconds."},
        {RecorderHungError(0.4).what(), "Recorder output stalled for 0 seconds."},
        {EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneAccessDenied).what(),
         "Microphone access denied. Grant access in the system's sound settings."},
        {EmbeddedRecorderError(EmbeddedRecorderError::Code::noDisplayFound).what(),
         "No display found for system audio capture."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    EXPECT_EQ(EmbeddedRecorderError(EmbeddedRecorderError::Code::noDisplayFound),
              EmbeddedRecorderError(EmbeddedRecorderError::Code::noDisplayFound));
    EXPECT_FALSE(EmbeddedRecorderError(EmbeddedRecorderError::Code::noDisplayFound) ==
                 EmbeddedRecorderError(EmbeddedRecorderError::Code::systemAudioRestartUnsupported));
}

// A recorder that provides only what the contract requires.
class MinimalRecorder final : public AudioRecording {
  public:
    void start() override {}
    void stop() override {}
    void setMicrophonePaused(bool) override {}
    AudioLevelSnapshot audioLevels() override { return {}; }
};

TEST(AudioRecordingTest, DefaultsOfARecorderWithOnlyTheRequiredOperations) {
    MinimalRecorder recorder;
    EXPECT_NO_THROW(recorder.padMicrophoneSilence(10));
    EXPECT_NO_THROW(recorder.restartSystemAudioCapture());
    EXPECT_NO_THROW(recorder.setMicrophoneVoiceProcessingEnabled(true));
    try {
        recorder.restartMicrophoneCapture();
        // FAIL() returns from the test, so the checks below are skipped when nothing is thrown. An
        // exception of another type passes the handler and GoogleTest reports it as a failure.
        FAIL() << "a microphone restart must fail";
    } catch (const EmbeddedRecorderError& error) {
        EXPECT_EQ(error.code(), EmbeddedRecorderError::Code::microphoneRestartUnsupported);
        EXPECT_STREQ(error.what(), "Microphone capture restart is not supported by this recorder.");
    }
    EXPECT_EQ(recorder.microphoneDiagnosticDescription(), "unavailable");
    EXPECT_EQ(recorder.systemOutputDiagnosticDescription(), "unavailable");
    EXPECT_EQ(recorder.outputActivity(), std::nullopt);
    EXPECT_TRUE(recorder.trackWriteWarnings().empty());

    // Before anything is measured the levels are 0 and echo cancellation is unknown, rather than
    // claimed to be on or off.
    const AudioLevelSnapshot empty;
    EXPECT_EQ(empty.system, 0);
    EXPECT_EQ(empty.microphone, 0);
    EXPECT_EQ(empty.systemSource, "system audio");
    EXPECT_EQ(empty.microphoneSource, "unavailable");
    EXPECT_EQ(empty.microphoneEchoCancellation, EchoCancellationStatus::unknown);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((AudioOutputActivity{3, 4}.framesWritten()), 7);
}

}  // namespace
}  // namespace corvane
