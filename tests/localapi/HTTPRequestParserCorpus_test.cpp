// Replays the request parser's fuzz corpus (the seeds and every input that once failed) as an
// ordinary test, with any compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "localapi/fuzz/HTTPRequestParserFuzzer.cpp"

TEST(HTTPRequestParserCorpus, EveryInputPassesTheFuzzChecks) {
    const std::filesystem::path corpus =
        std::filesystem::path(CORVANE_TEST_DATA_DIR) / "localapi/fuzz/corpus/HTTPRequestParserFuzzer";
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}
