/*
 * Checks how the segments of the two tracks become one ordered transcript and how that is written
 * as a JSON file and a text file. The formatting helpers are tested directly, with times and line
 * breaks at the edges of their rules. The tests of write() then look at the files on disk, since
 * the order of its steps decides what survives a failure: everything is encoded first, then the
 * JSON file is replaced, then the text file.
 */
#include "transcription/TranscriptMergeService.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// The end is always one second after the start. A start that is not a number therefore makes the
// end invalid too, which the failure test uses.
TranscriptSegment sys(double start, std::string text) {
    return {start, start + 1, "Speaker 1", std::move(text), SourceTrack::system};
}
TranscriptSegment mic(double start, std::string text) {
    return {start, start + 1, "Mic", std::move(text), SourceTrack::mic};
}

TEST(TranscriptMergeService, FormatsStartTimesWithHoursThatNeverWrap) {
    // Times are rounded to milliseconds before they are split up: 59.9996 s becomes 60000 ms and
    // carries into the minutes instead of showing 60 seconds. 360000 s is 100 hours, so the hour
    // field grows to three digits.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.0005, "00:00:00.001"},
                 {3725.5, "01:02:05.500"},
                 {86400.0, "24:00:00.000"},
                 {360000.0, "100:00:00.000"},
                 {59.9996, "00:01:00.000"}};
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptMergeService::formatTimestamp(c.seconds), c.text) << c.seconds;
}

TEST(TranscriptMergeService, InlineTextFlattensEveryLineBreakAndHorizontalSpace) {
    // Lines are trimmed, empty ones dropped and the rest joined with one space. In the second case
    // "\r\n\r\n" leaves an empty line that adds nothing, the no-break space at the end is trimmed,
    // and the two spaces inside "b  c" stay.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Hello\n  world  ", "Hello world"},
        {"  a\r\n\r\n\tb  c\u00a0\r\n", "a b  c"},
        {"one\u0085two\u2028three\u2029four\vfive\fsix", "one two three four five six"},
        {" \t\n\u3000 ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptMergeService::inlineText(c.in), c.out) << c.in;
}

TEST(TranscriptMergeService, MergeOrdersByStartThenSystemFirstAndIsStableWithinATrack) {
    TranscriptMergeService service;
    // Four segments start at 5. Both system ones come before the mic ones although m1 and m2 are
    // equally early, and within a track the order of the input is kept.
    const auto merged = service.merge({sys(5, "s1"), sys(5, "s2"), sys(1, "s0")},
                                      {mic(5, "m1"), mic(0.5, "m0"), mic(5, "m2"), mic(9, "m3")});
    std::vector<std::string> order;
    for (const auto& s : merged) order.push_back(s.text);
    EXPECT_EQ(order, (std::vector<std::string>{"m0", "s0", "s1", "s2", "m1", "m2", "m3"}));
}

TEST(TranscriptMergeService, MergedJSONIsExactlyTheSortedPrettyDumpOfTheSegments) {
    // Picks the characters where a JSON writer could differ from the library: quotes, backslashes,
    // control characters with and without a short escape, DEL, text beyond ASCII and the slash.
    const std::vector<TranscriptSegment> segments = {
        {0.0005, 1.2345, "Speaker \"Q\" \\ 1", "tab\there\nquote \" back\\slash \x01\x1f\x7f \u00e9\u2028 /",
         SourceTrack::system},
        {2, 3, "Mic", "", SourceTrack::mic},
    };
    EXPECT_EQ(TranscriptMergeService::makeMergedJSON(segments), nlohmann::json(segments).dump(2));
    EXPECT_EQ(TranscriptMergeService::makeMergedJSON({}), nlohmann::json::array().dump(2));
    // The byte 0xE9 alone at the end of a string is not valid UTF-8, so the text has no JSON form
    // and must be refused.
    EXPECT_THROW(TranscriptMergeService::makeMergedJSON({{1, 2, "S", "caf\xe9", SourceTrack::system}}),
                 TranscriptEncodingError);
}

TEST(TranscriptMergeService, WriteCreatesTheFolderAndReplacesBothFilesWhole) {
    test::TempDir dir;
    const fs::path meeting = dir.path() / "a" / "b" / "meeting";
    TranscriptMergeService service;
    service.write({sys(1, "first version")}, {mic(2, "x")}, meeting);
    // The second write has no system segment. Finding just one entry afterwards shows that the
    // files were replaced and not extended.
    service.write({}, {mic(3, "second")}, meeting);
    EXPECT_EQ(*readFileIfExists(meeting / "transcript.txt"), "[00:00:03.000] Mic: second\n");
    const auto json = nlohmann::json::parse(*readFileIfExists(meeting / "transcript_merged.json"));
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["text"], "second");
}

TEST(TranscriptMergeService, FailuresLeaveTheOtherFileAsTheRulesSay) {
    test::TempDir dir;
    TranscriptMergeService service;

    // A segment that cannot be encoded changes neither file.
    const fs::path meeting = dir.path() / "m";
    service.write({sys(1, "old")}, {}, meeting);
    // NaN has no millisecond value, so encoding throws. Both files still hold the old text because
    // that happens before the first of them is touched.
    EXPECT_THROW(service.write({sys(std::nan(""), "new")}, {}, meeting), TranscriptEncodingError);
    EXPECT_NE(readFileIfExists(meeting / "transcript.txt")->find("old"), std::string::npos);
    EXPECT_NE(readFileIfExists(meeting / "transcript_merged.json")->find("old"), std::string::npos);

    // The text file cannot be replaced (a folder is in the way): the new JSON stays.
    fs::remove(meeting / "transcript.txt");
    // The folder has something in it, so it cannot be replaced by a file as an empty one might be.
    fs::create_directories(meeting / "transcript.txt" / "x");
    EXPECT_THROW(service.write({sys(1, "new")}, {}, meeting), fs::filesystem_error);
    EXPECT_NE(readFileIfExists(meeting / "transcript_merged.json")->find("new"), std::string::npos);

    // The meeting folder cannot be created: nothing is written anywhere.
    writeFileAtomically(dir.path() / "file", "x");
    // The parent of the meeting folder is a regular file, so creating the folder fails before any
    // output is written.
    EXPECT_THROW(service.write({sys(1, "x")}, {}, dir.path() / "file" / "meeting"), fs::filesystem_error);
}

}  // namespace
}  // namespace corvane
