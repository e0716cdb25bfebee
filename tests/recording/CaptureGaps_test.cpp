/*
 * Checks how CaptureGaps turns stretches without audio on two tracks into warning texts, and which
 * stretches count as open at a given moment. Both tests set an origin through reset() and feed
 * events at fixed offsets from it, so nothing waits and the expected lengths are exact. The first
 * runs a table of event sequences, each against a fresh object, and compares the finished warnings
 * and the number of log lines. The second keeps one object through a single sequence and counts
 * handler calls after each step, so its later counts depend on the earlier events.
 */
#include "recording/CaptureGaps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "recording/RecordingTestDoubles.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Track = CaptureTrack;

// Which warnings the gaps of one recording leave, from its own time line (seconds since its start).
TEST(CaptureGapsTest, EveryGapOverABlinkIsOneWarningWithItsLengthAndStart) {
    struct Case {
        const char* name;
        // The second argument turns seconds since the origin into a time point, so a case reads on
        // the same scale as its warning texts.
        std::function<void(CaptureGaps&, std::function<CaptureGaps::TimePoint(double)>)> gaps;
        std::vector<std::string> warnings;
    };
    // The reason passed to open() appears word for word in the warning.
    constexpr const char* kAway = "while the audio server was away";
    const std::vector<Case> cases = {
        {"both tracks back together: one warning",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::system, at(2), kAway);
             g.open(Track::microphone, at(2), kAway);
             // One call naming both tracks, whose gaps share a start and a reason, gives the joint
             // text: 14.5 - 2 = 12.5 s.
             g.close({Track::system, Track::microphone}, at(14.5));
         },
         {"recording_gap: no audio for 12.5s from 2.0s into the recording while the audio server was away; "
          "both tracks hold silence there."}},
        {"tracks back at different moments: one warning each",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::system, at(2), kAway);
             g.open(Track::microphone, at(2), kAway);
             // Same start and reason as in the case before, but separate closes give separate
             // warnings, in closing order: 4 - 2 = 2.0 s, then 7 - 2 = 5.0 s.
             g.close({Track::system}, at(4));
             g.close({Track::microphone}, at(7));
         },
         {"recording_gap: no system audio for 2.0s from 2.0s into the recording while the audio server was "
          "away; the track holds silence there.",
          "recording_gap: no microphone audio for 5.0s from 2.0s into the recording while the audio server "
          "was away; the track holds silence there."}},
        {"a blink is no warning, and a gap opened again keeps its start",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::system, at(1), kAway);
             g.close({Track::system}, at(1.05));
             g.open(Track::microphone, at(3), kAway);
             // Neither the later time nor the new reason replaces the first: the warning runs 6 -
             // 3 = 3.0 s and still says the server was away. The close below also names the system
             // track, which has nothing open and adds nothing.
             g.open(Track::microphone, at(5), "while the audio server had ended the stream");
             g.close({Track::microphone, Track::system}, at(6));
         },
         {"recording_gap: no microphone audio for 3.0s from 3.0s into the recording while the audio server "
          "was away; the track holds silence there."}},
        {"a restart's silence ends the open gap where it ends; without one it is a gap of its own",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::microphone, at(3), kAway);
             // The time is where the restart's silence begins and the number is its length, so the
             // open gap ends at 5 + 0.7 = 5.7 and lasts 2.7 s. The system track has no open gap,
             // so its 0.6 s is told with the restart as the reason, and 0.05 s is a blink.
             g.restarted(Track::microphone, at(5), 0.7);
             g.restarted(Track::system, at(10), 0.6);
             g.restarted(Track::system, at(20), 0.05);
         },
         {"recording_gap: no microphone audio for 2.7s from 3.0s into the recording while the audio server "
          "was away; the track holds silence there.",
          "recording_gap: no system audio for 0.6s from 10.0s into the recording while the capture was "
          "restarted; the track holds silence there."}},
        {"the silence a stream that ended held counts from where the track's audio ended",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::microphone, at(4), "while the audio server had ended the stream");
             // The last argument moves the start back before the opening at 4: 4.02 + 0.05 - 3.8 =
             // 0.27, told as 0.3 s. The system track's 0.04 s would be a blink alone, but counted
             // from 7.9 it is 0.14 s and is told as 0.1 s.
             g.restarted(Track::microphone, at(4.02), 0.05, at(3.8));
             g.restarted(Track::system, at(8), 0.04, at(7.9));
         },
         {"recording_gap: no microphone audio for 0.3s from 3.8s into the recording while the audio server "
          "had ended the stream; the track holds silence there.",
          "recording_gap: no system audio for 0.1s from 7.9s into the recording while the capture was "
          "restarted; the track holds silence there."}},
        {"a restart cut short by a lost device tells its silence up to the loss; the loss's gap stays open "
         "until a stream places audio",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::microphone, at(11.4), "while the audio server had ended the stream");
             // False means the stream placed no audio. Its silence would run to 11.6 but is told
             // only up to the loss at 11.4, which makes 1.4 s and leaves no stretch counted twice.
             g.restarted(Track::microphone, at(10), 1.6, std::nullopt, false);
             // This silence lies wholly within the open gap, so it adds no warning and does not
             // close it.
             g.restarted(Track::microphone, at(11.5), 0.2, std::nullopt, false);
             EXPECT_TRUE(g.openSince(Track::microphone));
             // This stream did place audio, so the gap ends at 12 + 0.5 = 12.5, or 1.1 s after
             // 11.4.
             g.restarted(Track::microphone, at(12), 0.5);
             // With no gap open, a restart that placed no audio is still told, and leaves nothing
             // open.
             g.restarted(Track::system, at(20), 0.3, std::nullopt, false);
         },
         {"recording_gap: no microphone audio for 1.4s from 10.0s into the recording while the capture was "
          "restarted; the track holds silence there.",
          "recording_gap: no microphone audio for 1.1s from 11.4s into the recording while the audio server "
          "had ended the stream; the track holds silence there.",
          "recording_gap: no system audio for 0.3s from 20.0s into the recording while the capture was "
          "restarted; the track holds silence there."}},
        {"audio the server lost is one warning per track at the end, however many its holes",
         [&](CaptureGaps& g, auto at) {
             // The lengths add up, 0.3 + 0.2 + 0.4 = 0.9 s, while the range ends at the start of
             // the last hole, 95.0, not at its end.
             g.lost(Track::system, at(30), 0.3);
             g.lost(Track::system, at(40.5), 0.2);
             g.lost(Track::system, at(95), 0.4);
             g.lost(Track::microphone, at(50), 0.26);
             // A loss of zero length is no place: the microphone's warning names one position, not
             // two.
             g.lost(Track::microphone, at(0), 0);
             g.closeAtEnd(at(100));
             // The totals were told by the first call; repeating it must not tell them again.
             g.closeAtEnd(at(101));
         },
         {"recording_gap: 0.9s of system audio lost by the audio server in 3 places from 30.0s to 95.0s "
          "into the recording; the track holds silence there.",
          "recording_gap: 0.3s of microphone audio lost by the audio server at 50.0s into the recording; "
          "the track holds silence there."}},
        {"gaps still open at the end are told up to there",
         [&](CaptureGaps& g, auto at) {
             g.open(Track::system, at(5), kAway);
             g.open(Track::microphone, at(5), kAway);
             g.closeAtEnd(at(9));
             // Nothing is open any more, so the length stays 9 - 5 = 4.0 s.
             g.closeAtEnd(at(12));
         },
         {"recording_gap: no audio for 4.0s from 5.0s into the recording to the end of the recording, while "
          "the audio server was away; both tracks hold silence there."}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case keeps the line count below from including earlier cases.
        auto log = std::make_shared<test::CapturingLog>(dir / "logs");
        CaptureGaps gaps(log);
        const auto origin = std::chrono::steady_clock::now();
        gaps.reset(origin);
        const auto at = [&](double seconds) {
            // The cast is needed because fractional seconds do not convert implicitly to the
            // clock's integer ticks.
            return origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
        };
        c.gaps(gaps, at);
        EXPECT_EQ(gaps.warnings(), c.warnings);
        EXPECT_FALSE(gaps.openSince(Track::system));
        EXPECT_EQ(log->lines().size(), c.warnings.size()) << "each warning is also in the log";
    }
}

// The open gaps are the tracks without audio right now; the handler hears of each one that opens
// or closes, and of nothing else (a gap opened again, a restart's own silence, audio lost).
TEST(CaptureGapsTest, TheOpenGapsAreTheTracksWithoutAudioAndEachChangeIsHeardOnce) {
    test::TempDir dir;
    CaptureGaps gaps(std::make_shared<test::CapturingLog>(dir / "logs"));
    int heard = 0;
    gaps.setOpenGapsHandler([&] { ++heard; });
    const auto origin = std::chrono::steady_clock::now();
    gaps.reset(origin);
    const auto at = [&](int seconds) { return origin + std::chrono::seconds(seconds); };
    const std::string starved = "while the audio server sent the stream no audio";

    gaps.restarted(Track::system, at(1), 0.5);
    gaps.lost(Track::system, at(2), 0.3);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(gaps.openGaps().empty());
    gaps.open(Track::microphone, at(3), starved);
    gaps.open(Track::microphone, at(4), "while the audio server was away");
    EXPECT_EQ(heard, 1);
    gaps.open(Track::system, at(5), starved);
    // The system track comes first although its gap opened later, and the microphone keeps its
    // first start and reason.
    EXPECT_EQ(gaps.openGaps(), (std::vector<TrackWithoutAudio>{{Track::system, at(5), starved},
                                                               {Track::microphone, at(3), starved}}));
    EXPECT_EQ(heard, 2);
    // A new stream that placed no audio ends nothing; one that did ends its track's gap.
    gaps.restarted(Track::microphone, at(6), 0.2, std::nullopt, false);
    EXPECT_EQ(heard, 2);
    // Placing audio is the default, so leaving out the last argument closes the gap.
    gaps.restarted(Track::microphone, at(7), 0.2);
    EXPECT_EQ(gaps.openGaps(), (std::vector<TrackWithoutAudio>{{Track::system, at(5), starved}}));
    EXPECT_EQ(heard, 3);
    // Only the system gap is still open, so the end brings exactly one more call.
    gaps.closeAtEnd(at(9));
    EXPECT_TRUE(gaps.openGaps().empty());
    EXPECT_EQ(heard, 4);
}

}  // namespace
}  // namespace corvane
