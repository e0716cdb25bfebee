#include "core/common/Regex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(Regex, UnicodeAwareMatchingGroupsAndReplacement) {
    const Regex words(R"((\w+)@(\d+))");
    const auto m = words.firstMatch("-- Привет@٣4 --");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "Привет");
    EXPECT_EQ(m->group(2), "٣4");  // \d is Unicode's, as the text parsers expect
    EXPECT_EQ(Regex("a", {.caseless = true}).replaceAll("AbaB", "[$0]"), "[A]b[a]B");
    EXPECT_EQ(Regex("x*").allMatches("axb").size(), 4u);  // empty matches advance by a whole character
    EXPECT_TRUE(Regex("[0-9]+").matches("123"));
    EXPECT_FALSE(Regex("[0-9]+").matches("123a"));
    EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(Regex, CatastrophicPatternStopsAtTheMatchLimit) {
    const Regex evil("^(a+)+$");
    EXPECT_THROW(evil.search(std::string(40, 'a') + "b"), RegexError);
}

}  // namespace
}  // namespace corvane
