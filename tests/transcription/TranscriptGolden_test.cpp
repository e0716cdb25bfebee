// Walks tests/transcription/golden/<case>/: each case holds the tool's output files
// ("system_combined.txt", "mic_combined.txt", either may be absent) and either the expected
// "transcript_merged.json" and "transcript.txt" or the expected parse error in "error.txt".
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "support/GoldenFolders.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"
#include "transcription/CombinedTxtParser.hpp"
#include "transcription/TranscriptMergeService.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

const fs::path kGoldenRoot = ::corvane::test::testDataDirectory() / "transcription" / "golden";

// A track without an output file counts as a track without segments, so a case can cover one track
// alone.
std::vector<TranscriptSegment> parseIfPresent(const CombinedTxtParser& parser, const fs::path& file,
                                              SourceTrack track) {
    if (!fs::exists(file)) return {};
    return parser.parse(file, track);
}

// The parameter is the name of a case folder below the golden root.
class TranscriptGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(TranscriptGolden, ParsesMergesAndWritesAsExpected) {
    const fs::path dir = kGoldenRoot / GetParam();
    const CombinedTxtParser parser;
    // Parses the system file before the mic file. If both were faulty, the error of the system
    // file would be the one compared with error.txt.
    const auto run = [&] {
        const auto system = parseIfPresent(parser, dir / "system_combined.txt", SourceTrack::system);
        const auto mic = parseIfPresent(parser, dir / "mic_combined.txt", SourceTrack::mic);
        return std::make_pair(system, mic);
    };

    // The presence of error.txt decides the kind of case. Such a case ends after the parse, and
    // nothing is merged or written.
    if (fs::exists(dir / "error.txt")) {
        std::string expected = test::readGoldenFile(dir / "error.txt");
        // Text files usually end with a line break, which the exception message does not have, so
        // one is dropped before the comparison.
        if (expected.ends_with('\n')) expected.pop_back();
        try {
            run();
            FAIL() << "expected the parse error: " << expected;
        } catch (const CombinedTxtParser::ParseError& error) {
            EXPECT_EQ(error.what(), expected);
        }
        return;
    }

    const auto [system, mic] = run();
    test::TempDir out;
    // This folder does not exist yet, so write() has to create it.
    const fs::path meeting = out.path() / "meeting";
    TranscriptMergeService service;
    const auto merged = service.write(system, mic, meeting);

    // The JSON layout is free; the values and their JSON types are not.
    const auto actualJSON = nlohmann::json::parse(test::readGoldenFile(meeting / "transcript_merged.json"));
    const auto expectedJSON = nlohmann::json::parse(test::readGoldenFile(dir / "transcript_merged.json"));
    // Parsing and dumping both sides again evens out white space and key order but keeps number
    // types apart: 1 and 1.0 are printed differently.
    EXPECT_EQ(actualJSON.dump(2), expectedJSON.dump(2));
    EXPECT_EQ(test::readGoldenFile(meeting / "transcript.txt"), test::readGoldenFile(dir / "transcript.txt"));
    // The segments that write() returns must equal those read back from the file, so their times
    // may not be finer than the stored milliseconds.
    EXPECT_EQ(merged, actualJSON.get<std::vector<TranscriptSegment>>());
}

// The folder name becomes part of the test name, and GoogleTest accepts only letters, digits and
// underscores there. A new case folder has to keep to that and be unique.
INSTANTIATE_TEST_SUITE_P(Cases, TranscriptGolden, ::testing::ValuesIn(test::goldenCaseNames(kGoldenRoot)),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvane
