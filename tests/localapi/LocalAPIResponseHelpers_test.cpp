/*
 * Checks the small helpers the API routes share: reading limit and cursor from a query, holding
 * back repeated actions, and building responses and reading requests. They are called directly,
 * with no server or socket. A refused value arrives as a thrown APIError, whose fields are
 * compared.
 */
#include <gtest/gtest.h>

#include "localapi/APIError.hpp"
#include "localapi/HTTPRequest.hpp"
#include "localapi/LocalAPIHandlers.hpp"

using namespace corvane::localapi;

namespace {

TEST(ResponseHelpers, LimitIsClampedAndDefaults) {
    // Numbers are clamped to 1..500, so "-3" gives 1 and "1000" gives 500. Text that is no integer
    // gives the default 50, and so does a number too large for 64 bits, which is not clamped to
    // 500.
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
        {std::nullopt, 50}, {"0", 1},  {"-3", 1}, {"1000", 500},
        {"abc", 50},        {"+7", 7}, {"", 50},  {"99999999999999999999", 50},
    };
    for (const auto& [limit, expected] : cases) {
        std::map<std::string, std::string> query;
        if (limit) query["limit"] = *limit;
        EXPECT_EQ(LocalAPIHandlers::pagination(query).limit, expected) << limit.value_or("<absent>");
    }
}

TEST(ResponseHelpers, CursorsRoundTripAndBadOnesAre400) {
    // 9000000000 does not fit in 32 bits, so the offset must stay 64-bit on its way through the
    // cursor.
    for (const std::int64_t offset : std::vector<std::int64_t>{0, 1, 49, 50, 12345, 9000000000}) {
        const auto cursor = LocalAPIHandlers::encodeCursor(offset);
        EXPECT_EQ(LocalAPIHandlers::decodeCursor(cursor), offset) << cursor;
        EXPECT_EQ(LocalAPIHandlers::pagination({{"cursor", cursor}}).offset, offset);
    }
    // A cursor is the Base64 form of the decimal digits: the two characters 50 become NTA=.
    EXPECT_EQ(LocalAPIHandlers::encodeCursor(50), "NTA=");
    EXPECT_EQ(LocalAPIHandlers::decodeCursor(std::nullopt), 0);
    EXPECT_EQ(LocalAPIHandlers::decodeCursor(""), 0);
    // "not a number", "-5", a character outside the alphabet, misplaced padding, a missing pad
    for (const std::string bad : {"bm90IGEgbnVtYmVy", "LTU=", "NT*=", "N=TA", "NTA", "!!!!"}) {
        try {
            LocalAPIHandlers::decodeCursor(bad);
            ADD_FAILURE() << bad;
        } catch (const APIError& error) {
            EXPECT_EQ(error.status, 400);
            EXPECT_EQ(error.code, "invalid_request");
            EXPECT_EQ(error.message, "Invalid cursor.");
        }
    }
}

TEST(ResponseHelpers, CooldownOnTheMonotonicClock) {
    using namespace std::chrono_literals;
    // A fixed instant, with now passed in, tests the limits without sleeping.
    const auto last = LocalAPIHandlers::MonotonicTime(100s);
    const auto refuses = [&](std::chrono::steady_clock::time_point now) {
        try {
            LocalAPIHandlers::enforceCooldown(last, 2.0, "invalid_state", "Recording start is rate-limited.",
                                              now);
            return false;
        } catch (const APIError& error) {
            EXPECT_EQ(error.status, 409);
            EXPECT_EQ(error.code, "invalid_state");
            return true;
        }
    };
    EXPECT_TRUE(refuses(last + 1500ms));
    // The wait is over at exactly 2.0 seconds: 1.5 s is refused, 2 s is not.
    EXPECT_FALSE(refuses(last + 2000ms));
    // A now before the last action means -1 s elapsed, which is still below the limit.
    EXPECT_TRUE(refuses(last - 1s));
    EXPECT_NO_THROW(LocalAPIHandlers::enforceCooldown(std::nullopt, 2.0, "invalid_state", "m"));
}

TEST(ResponseHelpers, EncodingAndRequestValues) {
    const HTTPResponse created{201, {{"Content-Length", "2"}, {"Connection", "close"}}, "{}"};
    EXPECT_EQ(created.encoded(), "HTTP/1.1 201 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}");
    HTTPRequest request;
    // An empty body reads as an empty object, so a route with optional fields can be called
    // without one.
    EXPECT_EQ(request.jsonObject(), nlohmann::json::object());
    // Empty segments are dropped, so doubled and trailing slashes do not change the route.
    request.path = "/jobs//x/";
    EXPECT_EQ(request.pathComponents(), (std::vector<std::string>{"jobs", "x"}));
    const auto answer = LocalAPIHandlers::jsonResponse(nullptr, request);
    EXPECT_EQ(answer.body, "null");
    EXPECT_EQ(answer.headers.at("Content-Type"), "application/json");
}

}  // namespace
