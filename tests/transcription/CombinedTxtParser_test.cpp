// The grammar itself is covered by the golden folders; these are the cases a folder cannot show.
#include "transcription/CombinedTxtParser.hpp"

#include <gtest/gtest.h>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// A path that does not exist and bytes that are not UTF-8 raise the same exception type, so a
// caller needs one handler for both.
TEST(CombinedTxtParser, UnreadableOrNonUTF8FilesFailWithTheReadError) {
    test::TempDir dir;
    const CombinedTxtParser parser;
    EXPECT_THROW(parser.parse(dir / "missing_combined.txt", SourceTrack::system), fs::filesystem_error);
    // The byte E9 opens a three-byte UTF-8 sequence, but a newline follows it, so the whole file
    // is refused although its header is well formed.
    writeFileAtomically(dir / "latin1_combined.txt", "[00:01] Speaker 1: caf\xe9\n");
    EXPECT_THROW(parser.parse(dir / "latin1_combined.txt", SourceTrack::system), fs::filesystem_error);
    // The byte order mark has to be dropped before matching, since a header must begin with "[".
    writeFileAtomically(dir / "bom_combined.txt", "\xEF\xBB\xBF[00:01] Speaker 1: caf\xC3\xA9\n");
    EXPECT_EQ(parser.parse(dir / "bom_combined.txt", SourceTrack::system).at(0).text, "caf\xC3\xA9");
}

TEST(CombinedTxtParser, TimestampsConvertOnlyAsciiNumbersOfTheExpectedShape) {
    EXPECT_DOUBLE_EQ(CombinedTxtParser::parseTimestampShort("01:05"), 65.0);
    // Minutes may pass 59: 125 * 60 + 3.5 = 7503.5.
    EXPECT_DOUBLE_EQ(CombinedTxtParser::parseTimestampFull("125:03.500"), 7503.5);
    // In order: no colon, no minutes, no seconds, a trailing dot, a letter, and minutes too large
    // for 64 bits.
    for (const char* bad : {"0105", ":05", "01:", "01:05.", "01:x5", "99999999999999999999:00"}) {
        EXPECT_THROW(CombinedTxtParser::parseTimestampShort(bad), CombinedTxtParser::ParseError) << bad;
    }
    for (const char* bad : {"01:05", "01:05.", "01:.500", "01:05.5x0"}) {
        EXPECT_THROW(CombinedTxtParser::parseTimestampFull(bad), CombinedTxtParser::ParseError) << bad;
    }
    // Errors compare by content, which the differential test needs to compare outcomes.
    EXPECT_EQ(CombinedTxtParser::ParseError::invalidTimestamp("x"),
              CombinedTxtParser::ParseError::invalidTimestamp("x"));
    EXPECT_FALSE(CombinedTxtParser::ParseError::invalidHeader(1, "x") ==
                 CombinedTxtParser::ParseError::invalidHeader(2, "x"));
}

}  // namespace
}  // namespace corvane
