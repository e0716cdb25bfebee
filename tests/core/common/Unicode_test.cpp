/*
 * Checks the UTF-8 helpers: counting and cutting text by grapheme cluster, validating and
 * repairing bytes, trimming, and searching without regard to case. Inputs are spelled as raw bytes
 * where the exact encoding matters, so that cluster and byte limits can be counted by hand.
 */
#include "core/common/Unicode.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Unicode, CountsWhatAReaderSeesAsOneCharacter) {
    const struct {
        const char* text;
        std::size_t graphemes;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},                                     // e + combining acute
        {"Привет", 6},                                        // two bytes each
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1},  // woman + ZWJ + laptop
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},              // regional indicators D E
        {"\r\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode::graphemeCount(c.text), c.graphemes) << c.text;
}

TEST(Unicode, PrefixesNeverSplitACluster) {
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // 11 bytes, one cluster
    const std::string text = "ab" + family + "c";
    // The third cluster is the whole 11-byte sequence, so a count of 3 returns 13 bytes.
    EXPECT_EQ(Unicode::prefixGraphemes(text, 3), "ab" + family);
    EXPECT_EQ(Unicode::prefixGraphemes(text, 99), text);
    // "ab" takes 2 bytes and the cluster 11. A limit of 12 is one byte short, so the cluster is
    // left out entirely; 13 fits it exactly.
    EXPECT_EQ(Unicode::prefixGraphemesWithinBytes(text, 12), "ab");
    EXPECT_EQ(Unicode::prefixGraphemesWithinBytes(text, 13), "ab" + family);
    EXPECT_EQ(Unicode::prefixGraphemesWithinBytes(text, 0), "");
}

TEST(Unicode, ValidatesAndTrims) {
    EXPECT_TRUE(Unicode::isValidUTF8("Привет \xF0\x9F\x98\x80"));
    EXPECT_FALSE(Unicode::isValidUTF8("\xC0\xAF"));      // overlong "/"
    EXPECT_FALSE(Unicode::isValidUTF8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(Unicode::isValidUTF8("abc\xE2\x82"));   // cut short
    // NBSP, ideographic space, tab and a line separator are all white space.
    EXPECT_EQ(Unicode::trimWhitespace("\xC2\xA0\t x y\xE3\x80\x80\xE2\x80\xA8\n"), "x y");
    EXPECT_EQ(Unicode::trimWhitespace(" \n "), "");
    EXPECT_TRUE(Unicode::isControl(U'\x7F'));
    EXPECT_TRUE(Unicode::isControl(U'\x85'));
    EXPECT_FALSE(Unicode::isControl(U'\x200D'));  // ZWJ holds emoji sequences together
    // FF becomes one replacement character, while C0 AF becomes two, one for each byte that cannot
    // be part of a valid sequence.
    EXPECT_EQ(Unicode::validUTF8("ok \xFF \xC0\xAF"), "ok \uFFFD \uFFFD\uFFFD");
    EXPECT_EQ(Unicode::validUTF8("Привет"), "Привет");
}

// The German pair needs full case folding, where ß becomes ss and the lengths differ; comparing
// letter by letter would miss it. An empty piece is contained in any text.
TEST(Unicode, ContainsIgnoringCaseFoldsEveryScript) {
    struct Case {
        const char* text;
        const char* piece;
        bool contains;
    };
    for (const auto& c : {Case{"Daily STANDUP", "standup", true}, Case{"Встреча КОМАНДЫ", "команды", true},
                          Case{"Grüße", "GRÜSSE", true}, Case{"Zoom", "zoom meeting", false},
                          Case{"anything", "", true}, Case{"", "x", false}})
        EXPECT_EQ(Unicode::containsIgnoringCase(c.text, c.piece), c.contains) << c.text << " / " << c.piece;
}

}  // namespace
}  // namespace corvane
