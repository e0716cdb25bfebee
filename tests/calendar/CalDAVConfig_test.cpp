/*
 * Pins how CalDAVConfig is read from and written to JSON: absent or null members become empty
 * strings, and wrong types throw.
 */
#include "calendar/CalDAVConfig.hpp"

#include <gtest/gtest.h>

#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {
using json = nlohmann::json;

TEST(CalDAVConfig, MissingOrNullMembersAreEmptyOtherTypesFail) {
    EXPECT_EQ(json::object().get<CalDAVConfig>(), CalDAVConfig{});
    // Writing keeps all three members even when they are empty.
    EXPECT_EQ(json(CalDAVConfig{}), json::parse(R"({"url": "", "username": "", "password": ""})"));
    // An unknown member such as "extra" is ignored.
    EXPECT_EQ(
        json::parse(R"({"url": "https://dav.example", "username": null, "extra": 1})").get<CalDAVConfig>(),
        (CalDAVConfig{"https://dav.example", "", ""}));
    EXPECT_THROW(json::parse(R"({"url": 1})").get<CalDAVConfig>(), JsonDecodeError);
    EXPECT_THROW(json::array().get<CalDAVConfig>(), JsonDecodeError);
}

}  // namespace
}  // namespace corvane
