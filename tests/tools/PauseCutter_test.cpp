// Where the stt tool cuts a long recording into pieces for its recognisers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ParallelRecognition.hpp"

namespace corvane::stt {
namespace {

constexpr std::int64_t kRate = Recognizer::sampleRate;

struct Span {
    double seconds;
    bool quiet;
};

// Speech is a square wave of 3000; quiet is silence or, on a bed, a steady square wave of
// `bed` (500 is about -36 dBFS, above the fixed quiet level).
std::vector<std::int16_t> audio(const std::vector<Span>& spans, std::int16_t bed = 0) {
    std::vector<std::int16_t> samples;
    for (const auto& span : spans) {
        const auto count = static_cast<std::size_t>(span.seconds * kRate);
        const std::int16_t level = span.quiet ? bed : std::int16_t{3000};
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back(static_cast<std::int16_t>(i % 2 ? level : -level));
    }
    return samples;
}

struct Cut {
    std::int64_t start;
    std::size_t length;
};

std::vector<Cut> cuts(const std::vector<std::int16_t>& samples) {
    std::vector<Cut> pieces;
    PauseCutter cutter([&](std::vector<std::int16_t>&& piece, std::int64_t start) {
        pieces.push_back({start, piece.size()});
    });
    // Blocks of an odd size, so frames straddle them.
    for (std::size_t at = 0; at < samples.size(); at += 3001)
        cutter.feed(std::span(samples).subspan(at, std::min<std::size_t>(3001, samples.size() - at)));
    cutter.finish();
    return pieces;
}

TEST(PauseCutter, CutsInPausesAndLeavesTheDecoderTimeToCloseItsUtterance) {
    struct Case {
        const char* name;
        std::vector<Span> spans;
        std::vector<double> cutsAtSeconds;
        std::int16_t bed = 0;
    };
    const std::vector<Case> cases = {
        // 0.65 s of the pause stays with the first piece: more than the half second the
        // decoder waits after speech, plus one of its 2048-sample steps.
        {"second-long pause after twenty seconds", {{21, false}, {1.2, true}, {3, false}}, {21.65}},
        // A shorter pause is cut where speech resumes, 0.1 s before it.
        {"pause under a second", {{21, false}, {0.9, true}, {3, false}}, {21.8}},
        {"pause of 0.4 s", {{21, false}, {0.45, true}, {3, false}}, {21.35}},
        {"pause under 0.4 s", {{21, false}, {0.3, true}, {3, false}}, {}},
        {"pauses on a bed of noise", {{21, false}, {1.2, true}, {3, false}}, {21.65}, 500},
        {"short pause on a bed of noise", {{21, false}, {0.6, true}, {3, false}}, {21.5}, 500},
        {"piece under twenty seconds", {{10, false}, {1.2, true}, {3, false}}, {}},
        {"two cuts", {{21, false}, {1.5, true}, {20, false}, {2, true}, {1, false}}, {21.65, 43.15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = audio(c.spans, c.bed);
        const auto pieces = cuts(samples);
        ASSERT_EQ(pieces.size(), c.cutsAtSeconds.size() + 1);
        std::int64_t next = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].start, next) << "piece " << i;
            if (i > 0)
                EXPECT_NEAR(static_cast<double>(pieces[i].start) / kRate, c.cutsAtSeconds[i - 1], 0.011);
            next += static_cast<std::int64_t>(pieces[i].length);
        }
        EXPECT_EQ(next, static_cast<std::int64_t>(samples.size())) << "every sample in exactly one piece";
    }
}

}  // namespace
}  // namespace corvane::stt
