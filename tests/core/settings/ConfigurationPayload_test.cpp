/*
 * Tests the payload values that settings entries store and the codec that turns them into typed
 * records and back. JSON is read into value kinds that compare by kind and content. Decoding gives
 * either the complete record or the complete fallback, never a mixture, and encoding gives an
 * empty payload for what cannot be held as a JSON object.
 */
#include "core/settings/ConfigurationPayload.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {
using Value = ConfigurationPayloadValue;
using json = nlohmann::json;

// A small record with a default for each member, so a test can tell member defaults from the
// fallback passed to decode.
struct Sample {
    std::string name = "default";
    std::int64_t port = 1;
    double ratio = 0.5;
    std::optional<std::string> ref;
    bool operator==(const Sample&) const = default;
};
void to_json(json& j, const Sample& s) {
    j = json{{"name", s.name}, {"port", s.port}, {"ratio", s.ratio}};
    writeOptional(j, "ref", s.ref);
}
// Absent keys leave the member defaults in place, and a key of the wrong type makes the whole read
// fail.
void from_json(const json& j, Sample& s) {
    requireObject(j);
    readField(j, "name", s.name);
    readField(j, "port", s.port);
    readField(j, "ratio", s.ratio);
    readField(j, "ref", s.ref);
}

TEST(ConfigurationPayloadValue, ReadsEachJsonKindInTheFixedOrder) {
    // Whole numbers become ints even when written as 2.0. A 64-bit int ends near 9.22e18, so
    // 9.3e18 stays a double. Digits or "true" inside quotes stay strings.
    const auto payload = payloadFromJson(json::parse(
        R"({"i": 1, "d": 1.5, "b": true, "s": "x", "n": null, "a": [1, "y"], "o": {"f": false},
            "whole": 2.0, "huge": 9.3e18, "digit": "1", "word": "true"})"));
    EXPECT_EQ(payload.at("i"), Value(1));
    EXPECT_EQ(payload.at("d"), Value(1.5));
    EXPECT_EQ(payload.at("b"), Value(true));
    EXPECT_EQ(payload.at("s"), Value("x"));
    EXPECT_EQ(payload.at("n"), Value(nullptr));
    EXPECT_EQ(payload.at("a"), Value(Value::Array{Value(1), Value("y")}));
    EXPECT_EQ(payload.at("o"), Value(Value::Object{{"f", Value(false)}}));
    EXPECT_EQ(payload.at("whole"), Value(2));
    EXPECT_TRUE(payload.at("huge").is<double>());
    EXPECT_EQ(payload.at("digit"), Value("1"));
    EXPECT_EQ(payload.at("word"), Value("true"));
    EXPECT_THROW(payloadFromJson(json::array()), JsonDecodeError);
}

TEST(ConfigurationPayloadValue, EqualityIsByCaseAndContents) {
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(0.0), Value(-0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Value(nan), Value(nan));
    EXPECT_NE(Value(Value::Array{Value(1), Value(2)}), Value(Value::Array{Value(2), Value(1)}));
    // A whole double written out comes back as an int, and is then a different value.
    const Value three(3.0);
    const auto back = Value::fromJson(json::parse(three.jsonObject().dump()));
    EXPECT_EQ(back, Value(3));
    EXPECT_NE(back, three);
}

TEST(ConfigurationPayloadCodec, DecodeFallsBackWholeAndEncodeDropsUnknownKeys) {
    const Sample fallback{"fallback", 9, 0.1, std::nullopt};
    // An empty payload is a valid record with its keys absent, so it gives the member defaults and
    // not the fallback.
    EXPECT_EQ(ConfigurationPayloadCodec::decode(ConfigurationPayload{}, fallback),
              Sample{});  // member defaults
    const ConfigurationPayload wrongType{{"name", Value("n")}, {"port", Value("not a number")}};
    // The name could be read, yet it is dropped with the bad port: the result has the name
    // "fallback", not "n".
    EXPECT_EQ(ConfigurationPayloadCodec::decode(wrongType, fallback), fallback);
    // A non-finite number cannot be written as JSON, so the record falls back whole.
    const ConfigurationPayload nonFinite{{"name", Value("n")},
                                         {"ratio", Value(std::numeric_limits<double>::quiet_NaN())}};
    EXPECT_EQ(ConfigurationPayloadCodec::decode(nonFinite, fallback), fallback);
    const ConfigurationPayload good{
        {"name", Value("n")}, {"port", Value(8)}, {"ratio", Value(2)}, {"extra", Value(true)}};
    const auto decoded = ConfigurationPayloadCodec::decode(good, fallback);
    EXPECT_EQ(decoded, (Sample{"n", 8, 2.0, std::nullopt}));  // an int reads into a double member

    const auto encoded = ConfigurationPayloadCodec::encode(decoded);
    EXPECT_EQ(encoded.count("extra"), 0u);
    EXPECT_EQ(encoded.count("ref"), 0u);  // absent optionals are left out
    // The double 2.0 is whole, so it is stored as the int 2.
    EXPECT_EQ(encoded.at("ratio"), Value(2));
}

TEST(ConfigurationPayloadCodec, EncodeGivesEmptyPayloadForNonObjectsAndNonFiniteNumbers) {
    // A string and an array are valid JSON but have no keys to store.
    EXPECT_TRUE(ConfigurationPayloadCodec::encode(std::string("bare")).empty());
    EXPECT_TRUE(ConfigurationPayloadCodec::encode(std::vector<int>{1, 2}).empty());
    Sample s;
    s.ratio = std::numeric_limits<double>::infinity();
    // One infinite member empties the whole payload; the other members are not kept without it.
    EXPECT_TRUE(ConfigurationPayloadCodec::encode(s).empty());
}

}  // namespace
}  // namespace corvane
