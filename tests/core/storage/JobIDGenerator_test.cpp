/*
 * Tests that generated job ids have the asked length and use the whole alphabet, and that long ids
 * are shortened for display.
 */
#include "core/storage/JobIDGenerator.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvane {
namespace {

TEST(JobIDGenerator, MakesIdsOfTheAlphabetOnly) {
    EXPECT_EQ(JobIDGenerator::alphabet.size(), 31u);
    std::set<char> seen;
    // 500 ids of 10 characters make 5000 draws over 31 characters, about 161 for each, so one
    // missing by chance is practically impossible.
    for (int i = 0; i < 500; ++i) {
        const auto id = JobIDGenerator::make();
        ASSERT_EQ(id.size(), 10u);
        for (char c : id) {
            ASSERT_NE(JobIDGenerator::alphabet.find(c), std::string_view::npos) << id;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), 31u);  // every character turns up: no slice of the alphabet is unreachable
    EXPECT_EQ(JobIDGenerator::make(0), "");
    EXPECT_EQ(JobIDGenerator::make(4).size(), 4u);
}

TEST(JobIDGenerator, CompactDisplay) {
    const struct {
        const char* id;
        const char* shown;
    } cases[] = {
        {"abcdefghjk", "abcdefghjk"},
        {"ab-cd", "ab-cd"},
        {"123e4567-e89b-12d3-a456-426614174000", "123e4567e8"},
        {"ид-задания-длинный", "идзаданияд"},
    };
    // Ids of 10 characters or fewer are shown as they are, hyphens included. Longer ones lose
    // their hyphens and are cut by characters, not bytes, as the Cyrillic case shows.
    for (const auto& c : cases) EXPECT_EQ(JobIDGenerator::compactDisplay(c.id), c.shown);
    EXPECT_EQ(JobIDGenerator::compactDisplay("ид-задания-длинный", 9), "идзадания");
}

}  // namespace
}  // namespace corvane
