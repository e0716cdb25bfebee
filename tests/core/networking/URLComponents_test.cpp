#include "core/networking/URLComponents.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LoopbackHost, NamesThisComputerOnlyByItsLoopbackAddresses) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"127.evil.example", "localhost.example", "128.0.0.1", "::2", "", "10.0.0.1"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

}  // namespace
}  // namespace corvane
