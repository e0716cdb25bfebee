/*
 * Checks that a sleep ends early and returns false once another thread requests a stop, and
 * returns true when it runs out undisturbed.
 */
#include "core/common/Sleeper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace corvane {
namespace {

TEST(RealSleeper, WakesOnStopRequest) {
    RealSleeper sleeper;
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleeper.sleepFor(std::chrono::seconds(30), stop.get_token()));
    // Five seconds leave room for a busy machine yet stay far below the full thirty.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(sleeper.sleepFor(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace corvane
