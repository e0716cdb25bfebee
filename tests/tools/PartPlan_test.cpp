// How the stt tool shares a recording among its recognisers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ParallelRecognition.hpp"

namespace corvane::stt {
namespace {

constexpr std::int64_t kRate = Recognizer::sampleRate;
// The last part is open-ended; its `to` is this marker, not the recording's length.
constexpr std::int64_t kToTheEnd = std::numeric_limits<std::int64_t>::max();

TEST(PartPlan, SharesTheRecordingInPartsOfEqualWork) {
    const struct {
        const char* name;
        std::int64_t seconds;
        unsigned recognizers;
        std::size_t parts;
    } cases[] = {
        {"under a minute: one model to load", 59, 2, 1},
        {"a minute", 60, 2, 2},
        {"an hour", 3600, 2, 2},
        {"one core", 3600, 1, 1},
        {"more recognisers", 3600, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t length = c.seconds * kRate;
        const auto parts = planParts(length, c.recognizers);
        ASSERT_EQ(parts.size(), c.parts);
        EXPECT_EQ(parts.front().from, 0);
        EXPECT_EQ(parts.back().to, kToTheEnd);
        // Work is counted in samples. The tolerance below is a thousandth of the recording, 3.6 s
        // for an hour, because starts that must fall on whole decoder steps cannot balance
        // exactly.
        std::vector<double> work;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(parts[i].from, parts[i - 1].to) << "parts follow each other";
            }
            EXPECT_EQ(parts[i].from % Recognizer::samplesPerStep, 0);
            // Puts the real length in place of the open end, so the last part's work can be
            // measured.
            const std::int64_t to = parts[i].to == kToTheEnd ? length : parts[i].to;
            ASSERT_LT(parts[i].from, to);
            // A part costs its own samples plus a fraction for those before it. If that fraction
            // were 0.1, two parts would balance with the split at 1/1.9, about 53% of the
            // recording.
            work.push_back(static_cast<double>(to - parts[i].from) +
                           kListeningCost * static_cast<double>(parts[i].from));
        }
        // A later part listens to all before it, so it is shorter by that work.
        for (const double w : work) EXPECT_NEAR(w, work.front(), 0.001 * static_cast<double>(length));
    }
}

}  // namespace
}  // namespace corvane::stt
