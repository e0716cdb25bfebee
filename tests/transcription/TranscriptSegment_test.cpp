/*
 * Checks how one segment is converted to JSON and back. In memory the times are seconds as
 * floating-point numbers, while in JSON they are whole milliseconds under "startMs" and "endMs",
 * so a trip through a file rounds them. Writing refuses a time that has no such integer, and
 * reading refuses a document that lacks a key or has a value of the wrong type. The two directions
 * fail with different exception types.
 */
#include "transcription/TranscriptSegment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {

// A half goes away from zero on both sides: 0.0005 s is 0.5 ms and becomes 1, and -0.0005 becomes
// -1. 1.2345 s is 1234.5 ms and becomes 1235, while 0.4 ms falls to 0.
TEST(TranscriptSegment, WritesWholeMillisecondsRoundedHalfAwayFromZero) {
    const struct {
        double seconds;
        std::int64_t ms;
    } cases[] = {{0.0005, 1}, {1.2345, 1235}, {1.5, 1500}, {360000.0, 360000000}, {0.0004, 0}, {-0.0005, -1}};
    for (const auto& c : cases) EXPECT_EQ(millisecondsFromSeconds(c.seconds), c.ms) << c.seconds;
}

TEST(TranscriptSegment, RefusesToStoreTimesWithoutAMillisecondValue) {
    // NaN and infinity have no integer value at all. 1e17 s is finite, but as 1e20 ms it exceeds
    // the largest 64-bit integer, about 9.2e18.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e17}) {
        const TranscriptSegment segment{bad, 1.0, "Speaker 1", "x", SourceTrack::system};
        EXPECT_THROW({ const nlohmann::json j = segment; }, TranscriptEncodingError) << bad;
    }
}

TEST(TranscriptSegment, ReadsBackWithMillisecondPrecision) {
    const auto segment =
        nlohmann::json::parse(
            R"({"sourceTrack":"mic","speaker":"Mic","startMs":1500,"endMs":2001,"text":"a\nb","extra":1})")
            .get<TranscriptSegment>();
    // Exact equality works because 2001 ms converts to the same double as the literal 2.001. The
    // unknown key "extra" is ignored.
    EXPECT_EQ(segment, (TranscriptSegment{1.5, 2.001, "Mic", "a\nb", SourceTrack::mic}));
}

TEST(TranscriptSegment, ReadingFailsOnAnyMissingOrMistypedKeyOrUnknownTrack) {
    // Besides the absent keys, 1.5 is refused because milliseconds must be integers, and
    // 18446744073709551615 because it does not fit a signed 64-bit value. Track names are
    // case-sensitive, so "System" is as unknown as "speaker".
    const char* documents[] = {
        R"({"sourceTrack":"speaker","speaker":"S","startMs":1,"endMs":2,"text":""})",
        R"({"speaker":"S","startMs":1,"endMs":2,"text":""})",
        R"({"sourceTrack":"system","startMs":1,"endMs":2,"text":""})",
        R"({"sourceTrack":"system","speaker":"S","endMs":2,"text":""})",
        R"({"sourceTrack":"system","speaker":"S","startMs":1,"text":""})",
        R"({"sourceTrack":"system","speaker":"S","startMs":1,"endMs":2})",
        R"({"sourceTrack":"system","speaker":"S","startMs":null,"endMs":2,"text":""})",
        R"({"sourceTrack":"system","speaker":"S","startMs":"1","endMs":2,"text":""})",
        R"({"sourceTrack":"system","speaker":"S","startMs":1.5,"endMs":2,"text":""})",
        R"({"sourceTrack":"system","speaker":"S","startMs":1,"endMs":18446744073709551615,"text":""})",
        R"({"sourceTrack":"System","speaker":"S","startMs":1,"endMs":2,"text":""})",
        R"([])",
    };
    for (const char* document : documents) {
        // The documents are all well-formed JSON, so parse() succeeds and the exception comes from
        // the conversion to a segment.
        EXPECT_THROW(nlohmann::json::parse(document).get<TranscriptSegment>(), JsonDecodeError) << document;
    }
}

}  // namespace
}  // namespace corvane
