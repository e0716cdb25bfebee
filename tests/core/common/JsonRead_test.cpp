/*
 * Pins what readField does with absent, null, convertible and mistyped fields of one small
 * document.
 */
#include "core/common/JsonRead.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

TEST(JsonRead, MissingAndNullKeepDefaultsWrongTypeFails) {
    const auto j = nlohmann::json::parse(R"({"n": null, "i": 2.0, "s": "x", "b": 1, "big": 1e30})");
    std::string s = "default";
    int i = 7, n = 7;
    readField(j, "missing", s);
    EXPECT_EQ(s, "default");
    readField(j, "n", n);
    EXPECT_EQ(n, 7);
    readField(j, "i", i);
    // 2.0 is a whole number and fits an int; 1e30 below does not and throws.
    EXPECT_EQ(i, 2);
    bool b = false;
    EXPECT_THROW(readField(j, "b", b), JsonDecodeError);
    EXPECT_THROW(readField(j, "big", i), JsonDecodeError);
    EXPECT_THROW(readField(j, "s", i), JsonDecodeError);
    std::optional<std::string> opt = "x";
    // Null clears an optional, whereas the plain int above kept its 7.
    readField(j, "n", opt);
    EXPECT_EQ(opt, std::nullopt);
}

}  // namespace
}  // namespace corvane
