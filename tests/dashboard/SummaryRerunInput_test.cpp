/*
 * Checks how the input for repeating a summary is built from a meeting folder. The first tests
 * call the helpers directly with literal text, segments and names; the later ones write real files
 * into a temporary folder and call read(). Those folder tests change the same folder step by step,
 * so each expectation depends on what the earlier steps left there. Minutes are rounded up
 * throughout, and a source that yields nothing usable gives way to the next one.
 */
#include "dashboard/SummaryRerunInput.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "recording/WavFixture.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Start, text and track are fixed because the duration and speaker checks vary only the end, in
// seconds, and the speaker label.
TranscriptSegment segment(double end, const std::string& speaker) {
    return TranscriptSegment{0, end, speaker, "text", SourceTrack::system};
}

TEST(SummaryRerunInput, FramesTheEarlierFrontmatterAsTheSummariserDoes) {
    EXPECT_EQ(SummaryRerunInput::summaryInput("T", std::nullopt), "T");
    // Frontmatter made only of whitespace counts as none, so the transcript is passed on without
    // an empty yaml block around it.
    EXPECT_EQ(SummaryRerunInput::summaryInput("T", std::string("\n \n\t")), "T");
    // The space before "duration" survives: the frontmatter goes in unchanged, and a line break is
    // added so that the closing fence stands on its own line.
    EXPECT_EQ(SummaryRerunInput::summaryInput("T", std::string("date: x\n duration: 42")),
              "Meeting metadata frontmatter:\n```yaml\ndate: x\n duration: 42\n```\n\nTranscript:\nT");
}

TEST(SummaryRerunInput, ReadsWholeNumbersOfTopLevelKeysOnly) {
    struct Case {
        const char* frontmatter;
        std::optional<std::int64_t> duration;
    };
    // The whole value must be one integer, apart from surrounding blanks, so "42 min" and "4.5"
    // give nothing instead of 42 or 4. Indentation does not rule a key out: the second row starts
    // with two spaces and still reads 7. The row of nines exceeds 64 bits and gives nothing, not a
    // clamped number.
    const Case cases[] = {
        {"date: x\nduration: 42\nspeakers: 3", 42},
        {"  duration:\t7  ", 7},
        {"duration: -5", -5},
        {"duration: +12", 12},
        {"duration:", std::nullopt},
        {"duration: ", std::nullopt},
        {"duration: forty", std::nullopt},
        {"duration: 42 min", std::nullopt},
        {"duration: 4.5", std::nullopt},
        {"duration: 99999999999999999999", std::nullopt},
        {"durations: 5", std::nullopt},
        {"# duration: 5", std::nullopt},
        {"duration: x\nduration: 5", std::nullopt},  // only the first line counts
        {"a: 1\r\nduration: 9", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryRerunInput::frontmatterInteger("duration", std::string(c.frontmatter)), c.duration)
            << c.frontmatter;
    EXPECT_EQ(SummaryRerunInput::frontmatterInteger("duration", std::nullopt), std::nullopt);
}

TEST(SummaryRerunInput, DurationAndSpeakersFromTheSegments) {
    EXPECT_EQ(SummaryRerunInput::durationMinutes({}), 0);
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(0, "a")}), 0);
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(59, "a")}), 1);
    // The latest end counts, not the end of the last element: 61 s rounds up to 2 minutes, while
    // 60 s would give 1.
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(61, "a"), segment(60, "b")}), 2);
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(3599.2, "a")}), 60);
    // Fractions of a second count too: 3600.4 s is just over 60 minutes and becomes 61.
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(3600.4, "a")}), 61);
    EXPECT_EQ(SummaryRerunInput::speakerCount({}), 0);
    EXPECT_EQ(SummaryRerunInput::speakerCount({segment(1, "Speaker 1"), segment(2, "Speaker 2"),
                                               segment(3, "Me"), segment(4, "Speaker 1")}),
              3);
    // Labels are compared exactly, so a difference in case makes two speakers.
    EXPECT_EQ(SummaryRerunInput::speakerCount({segment(1, "Alice"), segment(2, "alice")}), 2);
}

TEST(SummaryRerunInput, ReadsTheFolderAndFallsBackToTheEarlierFrontmatter) {
    test::TempDir folder;
    // An empty folder raises an error instead of giving an empty input.
    EXPECT_THROW(SummaryRerunInput::read(folder.path()), fs::filesystem_error);

    std::ofstream(folder / "transcript.txt") << "Hello";
    std::ofstream(folder / "summary.md") << "---\nduration: 30\nspeakers: 2\n---\nOld\n";
    // "Hello" has no timed line and there is no merged transcript yet, so 30 and 2 can only come
    // from the frontmatter.
    auto input = SummaryRerunInput::read(folder.path());
    EXPECT_EQ(input.frontmatter, "duration: 30\nspeakers: 2");
    EXPECT_EQ(input.duration, 30);
    EXPECT_EQ(input.speakers, 2);
    EXPECT_TRUE(input.input.starts_with("Meeting metadata frontmatter:\n"));
    EXPECT_TRUE(input.input.ends_with("Transcript:\nHello"));

    // The merged transcript outranks the frontmatter: its latest end, 61000 ms, is 61 s and gives
    // 2 minutes in place of 30.
    std::ofstream(folder / "transcript_merged.json")
        << R"([{"sourceTrack":"system","speaker":"S1","startMs":0,"endMs":61000,"text":"a"},)"
        << R"({"sourceTrack":"mic","speaker":"Me","startMs":0,"endMs":1000,"text":"b"}])";
    input = SummaryRerunInput::read(folder.path());
    EXPECT_EQ(input.duration, 2);
    EXPECT_EQ(input.speakers, 2);
}

TEST(SummaryRerunInput, ReadsSpeakersAndTheLastStartFromTheTranscript) {
    struct Case {
        const char* transcript;
        std::int64_t speakers;
        std::optional<double> lastStart;
    };
    // The last start is the largest one, not that of the last line: 38.5 wins although 20 follows
    // it. The speaker ends at the first colon, so "Bye: see you" stays text. Hours may have three
    // digits: 100 * 3600 + 2 * 60 + 3.5 = 360123.5.
    const Case cases[] = {
        {"", 0, std::nullopt},
        {"[00:00:01.000] Speaker 1: Hi\n[00:00:38.500] Me: Bye: see you\n[00:00:20.000] Speaker 1: x\n", 2,
         38.5},
        {"[100:02:03.500] Speaker A: long\n", 1, 360123.5},
        // Lines the merge never writes count for nothing.
        {"Speaker 1: no time\n[00:01] Speaker 2: short time\n[00:00:05.000] : nobody\n"
         "[00:00:06.000]Speaker 3: no space\n[xx:00:07.000] Speaker 4: bad\n",
         0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto facts = SummaryRerunInput::transcriptFacts(c.transcript);
        EXPECT_EQ(facts.speakers, c.speakers) << c.transcript;
        EXPECT_EQ(facts.lastStart, c.lastStart) << c.transcript;
    }
    EXPECT_EQ(SummaryRerunInput::folderNameMinutes("2024-05-14_09-30_abc_Retro_45m"), 45);
    // The minutes must be the final part of the name, after an underscore, and zero counts as
    // unknown.
    for (const char* name :
         {"2024-05-14_09-30_abc_inprogress", "2024-05-14_09-30_Retro_45m_2", "x_m", "45m", "a_0m"})
        EXPECT_EQ(SummaryRerunInput::folderNameMinutes(name), std::nullopt) << name;
}

// Without the merged transcript and with no numbers in the earlier summary, the minutes come
// from the audio the folder still holds (else its name, else the transcript) and the speakers
// from the transcript: a 41 s meeting of two speakers is one minute and two speakers, not 0.
TEST(SummaryRerunInput, WithoutTheMergedTranscriptTheFolderStillTellsMinutesAndSpeakers) {
    test::TempDir root;
    const fs::path folder = root / "2024-05-14_09-30_abc_inprogress";
    // The directories must exist first, since an ofstream does not create them.
    fs::create_directories(folder / "tmp");
    std::ofstream(folder / "transcript.txt") << "[00:00:02.000] Speaker 1: Hello\n"
                                             << "[00:00:30.000] Speaker 2: Hi\n";
    // Zeros here mean unknown; taken as real values they would hide the audio and the transcript.
    std::ofstream(folder / "summary.md") << "---\nduration: 0\nspeakers: 0\n---\nOld\n";
    test::writeSilence(folder / "tmp" / "mic.wav", 41);
    auto input = SummaryRerunInput::read(folder);
    EXPECT_EQ(input.duration, 1);
    EXPECT_EQ(input.speakers, 2);

    test::writeSilence(folder / "tmp" / "system.wav", 125);  // the longer track
    // 125 s rounds up to 3, whereas the 41 s track or the transcript's last start at 30 s would
    // give 1.
    EXPECT_EQ(SummaryRerunInput::read(folder).duration, 3);

    // Packaged: no audio but in the bundle; the name keeps the minutes it was given.
    fs::remove_all(folder / "tmp");
    fs::remove(folder / "summary.md");
    // Seven differs from the 1 minute the transcript would give, which shows that the name is used
    // first.
    const fs::path finished = root / "2024-05-14_09-30_abc_Sync_7m";
    fs::rename(folder, finished);
    input = SummaryRerunInput::read(finished);
    EXPECT_EQ(input.duration, 7);
    EXPECT_EQ(input.speakers, 2);

    // Nothing but the transcript: its last line's start, rounded up.
    const fs::path bare = root / "2024-05-14_09-30";
    fs::rename(finished, bare);
    EXPECT_EQ(SummaryRerunInput::read(bare).duration, 1);
}

}  // namespace
}  // namespace corvane
