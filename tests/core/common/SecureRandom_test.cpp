/*
 * Checks the random helpers by the form of their results: identifier layout, an exclusive upper
 * bound and two hex digits per byte.
 */
#include "core/common/SecureRandom.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/common/Regex.hpp"

namespace corvane {
namespace {

TEST(SecureRandom, UuidShapeAndUnbiasedRange) {
    // The fixed 4 marks a random UUID, and [89ab] its standard variant.
    const Regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid.search(makeLowercaseUUID()));
    EXPECT_NE(makeLowercaseUUID(), makeLowercaseUUID());
    for (int i = 0; i < 200; ++i) EXPECT_LT(secureRandomBelow(3), 3u);
    EXPECT_EQ(lowercaseHex(std::vector<std::uint8_t>{0x00, 0xab, 0xff}), "00abff");
}

}  // namespace
}  // namespace corvane
