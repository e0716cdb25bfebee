/*
 * Exercises a set of small helpers: atomic file replacement, random identifiers, Unicode regular
 * expressions, JSON field reading, ISO 8601 text, interruptible sleep and translated strings. The
 * tests share no fixture, and those that write files make a temporary folder of their own.
 * Expected values are mostly fixed literals; the sleep test instead races a second thread on the
 * steady clock, and the translation test sets LANGUAGE for the whole process before its first
 * lookup.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <date/tz.h>

#include "core/common/AtomicFile.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/Regex.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/Sleeper.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/localization/Localized.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

TEST(AtomicFile, ReplacesWholeFileWithPrivateModeAndLeavesNoTemporary) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    writeFileAtomically(file, "first");
    writeFileAtomically(file, "second");
    EXPECT_EQ(readFileIfExists(file), "second");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // Only state.json may be left, so a temporary that outlived either write would make the count
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(readFileIfExists(dir / "missing"), std::nullopt);
    // Missing parent folders are reported as an error, not created.
    EXPECT_THROW(writeFileAtomically(dir / "no" / "such" / "folder", "x"), std::filesystem::filesystem_error);
}

TEST(AtomicFile, PiecesJoinInOrderAndAFailingProducerChangesNothing) {
    test::TempDir dir;
    const auto file = dir / "transcript.txt";
    writeFileAtomically(file, [](const AtomicFileSink& sink) {
        sink("one ");
        // An empty piece adds nothing and does not end the output: "one ", "" and "two" give "one
        // two".
        sink("");
        sink("two");
    });
    EXPECT_EQ(readFileIfExists(file), "one two");
    EXPECT_THROW(writeFileAtomically(file,
                                     [](const AtomicFileSink& sink) {
                                         sink("half of a new ");
                                         // Thrown after a piece was already handed over, so the
                                         // read below shows that partial output does not reach the
                                         // target and the old text stays.
                                         throw std::runtime_error("cannot encode");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(readFileIfExists(file), "one two");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

TEST(SecureRandom, UuidShapeAndUnbiasedRange) {
    const Regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid.search(makeLowercaseUUID()));
    EXPECT_NE(makeLowercaseUUID(), makeLowercaseUUID());
    for (int i = 0; i < 200; ++i) EXPECT_LT(secureRandomBelow(3), 3u);
    EXPECT_EQ(lowercaseHex(std::vector<std::uint8_t>{0x00, 0xab, 0xff}), "00abff");
}

TEST(Regex, UnicodeAwareMatchingGroupsAndReplacement) {
    const Regex words(R"((\w+)@(\d+))");
    const auto m = words.firstMatch("-- Привет@٣4 --");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "Привет");
    EXPECT_EQ(m->group(2), "٣4");  // \d is Unicode's, as the text parsers expect
    EXPECT_EQ(Regex("a", {.caseless = true}).replaceAll("AbaB", "[$0]"), "[A]b[a]B");
    // The four matches in "axb" are the empty one before a, the x itself, the empty one before b
    // and the empty one at the end.
    EXPECT_EQ(Regex("x*").allMatches("axb").size(), 4u);  // empty matches advance by a whole character
    EXPECT_TRUE(Regex("[0-9]+").matches("123"));
    EXPECT_FALSE(Regex("[0-9]+").matches("123a"));
    EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(Regex, CatastrophicPatternStopsAtTheMatchLimit) {
    const Regex evil("^(a+)+$");
    // The nested repeats can split forty letters in exponentially many ways before the final b
    // rules out a match, so the search has to end in an error and not in a plain "no match".
    EXPECT_THROW(evil.search(std::string(40, 'a') + "b"), RegexError);
}

TEST(JsonRead, MissingAndNullKeepDefaultsWrongTypeFails) {
    const auto j = nlohmann::json::parse(R"({"n": null, "i": 2.0, "s": "x", "b": 1, "big": 1e30})");
    std::string s = "default";
    int i = 7, n = 7;
    readField(j, "missing", s);
    EXPECT_EQ(s, "default");
    readField(j, "n", n);
    EXPECT_EQ(n, 7);
    readField(j, "i", i);
    // 2.0 has no fractional part, so it is accepted for an int; 1e30 below lies outside the range
    // of int and is refused.
    EXPECT_EQ(i, 2);
    bool b = false;
    EXPECT_THROW(readField(j, "b", b), JsonDecodeError);
    EXPECT_THROW(readField(j, "big", i), JsonDecodeError);
    EXPECT_THROW(readField(j, "s", i), JsonDecodeError);
    // Null means something else for an optional: it clears the "x" set here, while the plain int
    // above kept its 7.
    std::optional<std::string> opt = "x";
    readField(j, "n", opt);
    EXPECT_EQ(opt, std::nullopt);
}

TEST(TimeFormat, IsoFormsRoundTripInFixedZones) {
    const auto moscow = date::locate_zone("Europe/Moscow");
    // The extra 900 ms show that the writers cut and do not round: 38.9 seconds are written as 38.
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'721'738)) +
                   std::chrono::milliseconds(900);
    EXPECT_EQ(formatISO8601UTC(t), "2025-12-14T14:15:38Z");
    EXPECT_EQ(formatISO8601(t, moscow), "2025-12-14T17:15:38+03:00");
    EXPECT_EQ(formatISO8601(t, date::locate_zone("UTC")), "2025-12-14T14:15:38Z");
    EXPECT_EQ(formatTime(t, moscow, "%Y-%m-%d_%H-%M"), "2025-12-14_17-15");
    EXPECT_EQ(formatTimeUTC(t, "%Y%m%d-%H%M%S"), "20251214-141538");
    // 17:15:38 at +03:00 is 14:15:38 UTC. The text carries no fraction, so it equals t only after
    // the 900 ms are floored away.
    EXPECT_EQ(parseISO8601("2025-12-14T17:15:38+03:00"), std::chrono::floor<std::chrono::seconds>(t));
    EXPECT_EQ(parseISO8601("2025-12-14T14:15:38.9Z"), t);
    EXPECT_EQ(parseISO8601("yesterday"), std::nullopt);
    EXPECT_EQ(parseISO8601("2025-12-14T14:15:38"), std::nullopt);
}

TEST(RealSleeper, WakesOnStopRequest) {
    RealSleeper sleeper;
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // False means the sleep was cut short; the 1 ms sleep at the end runs its full time and
    // returns true.
    EXPECT_FALSE(sleeper.sleepFor(std::chrono::seconds(30), stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(sleeper.sleepFor(std::chrono::milliseconds(1)));
}

TEST(Localized, RussianComesFromTheCompiledTableAndEnglishIsTheFallback) {
    ::setenv("LANGUAGE", "ru", 1);
    EXPECT_EQ(localized("Quit"), "Выход");
    EXPECT_EQ(localized("A text nobody translated"), "A text nobody translated");
}

}  // namespace
}  // namespace corvane
