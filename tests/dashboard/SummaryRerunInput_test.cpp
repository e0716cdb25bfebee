#include "dashboard/SummaryRerunInput.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TranscriptSegment segment(double end, const std::string& speaker) {
    return TranscriptSegment{0, end, speaker, "text", SourceTrack::system};
}

TEST(SummaryRerunInput, FramesTheEarlierFrontmatterAsTheSummariserDoes) {
    EXPECT_EQ(SummaryRerunInput::summaryInput("T", std::nullopt), "T");
    EXPECT_EQ(SummaryRerunInput::summaryInput("T", std::string("\n \n\t")), "T");
    EXPECT_EQ(SummaryRerunInput::summaryInput("T", std::string("date: x\n duration: 42")),
              "Meeting metadata frontmatter:\n```yaml\ndate: x\n duration: 42\n```\n\nTranscript:\nT");
}

TEST(SummaryRerunInput, ReadsWholeNumbersOfTopLevelKeysOnly) {
    struct Case {
        const char* frontmatter;
        std::optional<std::int64_t> duration;
    };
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
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(61, "a"), segment(60, "b")}), 2);
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(3599.2, "a")}), 60);
    EXPECT_EQ(SummaryRerunInput::durationMinutes({segment(3600.4, "a")}), 61);
    EXPECT_EQ(SummaryRerunInput::speakerCount({}), 0);
    EXPECT_EQ(SummaryRerunInput::speakerCount({segment(1, "Speaker 1"), segment(2, "Speaker 2"),
                                               segment(3, "Me"), segment(4, "Speaker 1")}),
              3);
    EXPECT_EQ(SummaryRerunInput::speakerCount({segment(1, "Alice"), segment(2, "alice")}), 2);
}

TEST(SummaryRerunInput, ReadsTheFolderAndFallsBackToTheEarlierFrontmatter) {
    test::TempDir folder;
    EXPECT_THROW(SummaryRerunInput::read(folder.path()), fs::filesystem_error);

    std::ofstream(folder / "transcript.txt") << "Hello";
    std::ofstream(folder / "summary.md") << "---\nduration: 30\nspeakers: 2\n---\nOld\n";
    auto input = SummaryRerunInput::read(folder.path());
    EXPECT_EQ(input.frontmatter, "duration: 30\nspeakers: 2");
    EXPECT_EQ(input.duration, 30);
    EXPECT_EQ(input.speakers, 2);
    EXPECT_TRUE(input.input.starts_with("Meeting metadata frontmatter:\n"));
    EXPECT_TRUE(input.input.ends_with("Transcript:\nHello"));

    std::ofstream(folder / "transcript_merged.json")
        << R"([{"sourceTrack":"system","speaker":"S1","startMs":0,"endMs":61000,"text":"a"},)"
        << R"({"sourceTrack":"mic","speaker":"Me","startMs":0,"endMs":1000,"text":"b"}])";
    input = SummaryRerunInput::read(folder.path());
    EXPECT_EQ(input.duration, 2);
    EXPECT_EQ(input.speakers, 2);
}

}  // namespace
}  // namespace corvane
