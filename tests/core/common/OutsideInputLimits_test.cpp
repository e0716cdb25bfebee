/*
 * Feeds oversized outside input to the JSON and time readers and checks that it is refused with a
 * defined result: an exception for nesting that is too deep, an empty optional for a date out of
 * range. Values at or just inside a limit are tried as well, so a limit that became too strict
 * would also show.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/common/JsonRead.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {
namespace {

// Depth 2 gives [[1]]: the innermost value is a number, so depth counts the brackets alone.
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    text += std::string(static_cast<std::size_t>(depth), '}');
    return text;
}

TEST(JsonDocument, RefusesNestingBeyondTheLimitWhateverTheBrackets) {
    const struct {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nested(kMaxJsonNestingDepth), true},
        {"objects at the limit", nestedObjects(kMaxJsonNestingDepth), true},
        {"arrays one past the limit", nested(kMaxJsonNestingDepth + 1), false},
        {"objects one past the limit", nestedObjects(kMaxJsonNestingDepth + 1), false},
        {"forty-five thousand levels", nestedObjects(45'000), false},
        {"unclosed and deep", std::string(100'000, '['), false},
        {"brackets inside strings do not count", R"({"a": ")" + std::string(500, '[') + R"(\"{"})", true},
        {"escaped backslash ends the string", R"(["\\", [[1]]])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.accepted) {
            EXPECT_NO_THROW(parseJsonDocument(c.text));
        } else {
            // The unclosed row is malformed as well, yet the depth error is expected, so depth has
            // to be refused before the missing brackets are reported.
            EXPECT_THROW(parseJsonDocument(c.text), JsonDecodeError);
        }
    }
    // Shallow but malformed text keeps the JSON library's own exception, so a caller must handle
    // both types.
    EXPECT_THROW(parseJsonDocument("{ not json"), nlohmann::json::parse_error);
}

TEST(JsonDocument, PayloadReaderRefusesATreeDeeperThanTheLimitBuiltInMemory) {
    nlohmann::json deep = 1;
    // Wraps the value from the inside out without going through text, so the parser's limit never
    // applies and the payload reader has to check depth itself.
    for (int i = 0; i < 10'000; ++i) deep = nlohmann::json{{"a", std::move(deep)}};
    EXPECT_THROW(payloadFromJson(deep), JsonDecodeError);
    nlohmann::json shallow = 1;
    for (int i = 0; i < 10; ++i) shallow = nlohmann::json::array({std::move(shallow)});
    // Ten arrays inside one object make eleven levels, which must still pass.
    EXPECT_NO_THROW(payloadFromJson(nlohmann::json{{"a", shallow}}));
}

TEST(TimeFormat, DatesTheTimeTypeCannotHoldAreRefusedNotWrapped) {
    // The accepted range matches a signed 64-bit count of nanoseconds around 1970, about 292 years
    // each way. The row with offset -01:00 means 00:47:15 UTC on 12 April 2262, past the end.
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"2300-01-01T00:00:00Z", false},
        {"1500-06-01T12:00:00Z", false},
        {"9999-12-31T23:59:59Z", false},
        {"2262-04-11T23:47:15Z", true},  // the last whole second that fits with any fraction
        {"2262-04-12T00:00:00Z", false},
        {"1677-09-21T00:12:45Z", true},
        {"1677-09-21T00:00:00Z", false},
        {"2262-04-11T23:47:15-01:00", false},  // fits only before the offset is applied
        {"2099-12-31T23:59:59.999Z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseISO8601(c.text);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        if (parsed) {
            // The first 19 characters are the date and time to the second. They can be compared
            // directly because the accepted rows are all in UTC, and a wrapped value would show
            // another date.
            EXPECT_EQ(formatISO8601UTC(*parsed).substr(0, 19), std::string(c.text).substr(0, 19));
        }
    }
}

}  // namespace
}  // namespace corvane
