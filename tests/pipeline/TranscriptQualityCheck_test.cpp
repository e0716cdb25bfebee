/*
 * Checks how a transcript too thin for its audio is found and reported. The system track's length
 * and the transcript's word count give a rate per minute; a low rate on a long track becomes a
 * warning, which is stored in the session and the job and written to the job log. The fixture sets
 * both sides of that rate, with silent tracks of a chosen length and transcripts of a chosen word
 * count.
 */
#include "pipeline/TranscriptQualityCheck.hpp"

#include <gtest/gtest.h>

#include "pipeline/PipelineJobBookkeeping.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "recording/WavFixture.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

TEST(TranscriptQualityCheckWords, CountsRunsBetweenSpaceAndPunctuation) {
    // Punctuation splits words, so 3.5% gives 3 and 5. Currency signs and emoji are symbols, not
    // punctuation, and do count: €5 is one word and a lone $ another.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"it's", 2},         {"e-mail", 2},         {"3.5%", 2}, {"!!! ...", 0},     {"", 0},
        {"Привет, мир!", 2}, {"a  b\nc\u2003d", 4}, {"€5 $", 2}, {"👍🏽 ok", 2}, {"«quoted»", 1},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(TranscriptQualityCheck::wordCount(text), words) << text;
}

TEST(TranscriptQualityCheckWords, MinutesAreRoundedHalfAwayFromZero) {
    // 630 s is exactly 10.5 minutes and goes up to 11; 629.9 s falls just short of the half.
    EXPECT_EQ(TranscriptQualityCheck::formatDurationMinutes(630), "11m");
    EXPECT_EQ(TranscriptQualityCheck::formatDurationMinutes(629.9), "10m");
    EXPECT_EQ(TranscriptQualityCheck::formatDurationMinutes(600), "10m");
}

class TranscriptQualityCheckTest : public ::testing::Test {
  protected:
    RecordingSession sessionWithSystemTrack(double seconds) {
        RecordingSession session = h_.newSession("quality-" + std::to_string(++counter_));
        // A low rate keeps a ten-minute file small.
        if (seconds > 0) test::writeSilence(session.paths.systemWavURL, seconds, 100);
        return session;
    }
    // All words sit in one segment of a single second, so the minutes in a warning must come from
    // the WAV file.
    static std::vector<TranscriptSegment> words(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += "word ";
        return {TranscriptSegment{0, 1, "Speaker 1", text, SourceTrack::system}};
    }

    test::PipelineHarness h_;
    PipelineJobBookkeeping bookkeeping_{h_.jobs, h_.log, {}, {}};
    static inline int counter_ = 0;
};

TEST_F(TranscriptQualityCheckTest, WarnsOnlyForLongTracksBelowTwentyFiveWordsAMinute) {
    const std::string tenMinuteWarning =
        "transcript_suspiciously_short: 10m of audio produced only 249 words (24.9 wpm). System audio "
        "capture or "
        "transcription may be degraded; verify the audio before trusting the summary.";
    struct Case {
        double seconds;
        std::size_t words;
        std::vector<std::string> warnings;
    };
    // 249 words in 10 minutes are 24.9 a minute and warn; 250 are exactly 25 and do not. At 599.9
    // s even an empty transcript passes, since the track must reach 600 s. Zero seconds writes no
    // track.
    for (const auto& c :
         std::vector<Case>{{600, 249, {tenMinuteWarning}}, {600, 250, {}}, {599.9, 0, {}}, {0, 0, {}}}) {
        const auto session = sessionWithSystemTrack(c.seconds);
        EXPECT_EQ(TranscriptQualityCheck::transcriptQualityWarnings(session, words(c.words)), c.warnings)
            << c.seconds << " s, " << c.words << " words";
    }
}

TEST_F(TranscriptQualityCheckTest, AWarningReachesTheSessionTheJobAndBothLogsAndIsKeptOnce) {
    auto session = sessionWithSystemTrack(1200);
    const PipelineJobGuard guard;
    const auto updated = TranscriptQualityCheck::sessionByAddingTranscriptQualityWarnings(
        session, words(10), bookkeeping_, guard);
    ASSERT_EQ(updated.recordingWarnings.size(), 1U);
    EXPECT_TRUE(
        updated.recordingWarnings[0].starts_with("transcript_suspiciously_short: 20m of audio produced only "
                                                 "10 words (0.5 wpm)."));
    const auto job = h_.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->stage, "merging_transcripts");
    EXPECT_EQ(job->warnings, updated.recordingWarnings);

    // The updated session already holds the warning, so neither its list nor the job's may grow.
    const auto again = TranscriptQualityCheck::sessionByAddingTranscriptQualityWarnings(updated, words(10),
                                                                                        bookkeeping_, guard);
    EXPECT_EQ(again.recordingWarnings, updated.recordingWarnings);
    EXPECT_EQ(h_.jobs->get(session.jobId)->warnings, updated.recordingWarnings);
    const std::string line = "WARN: " + updated.recordingWarnings[0] + "\n";
    // Only the lists drop the duplicate: the log gets the line again on the second check.
    EXPECT_EQ(test::readText(session.paths.jobLogURL), line + line);
}

}  // namespace
}  // namespace corvane
