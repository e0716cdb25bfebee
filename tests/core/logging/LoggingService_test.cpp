/*
 * Checks the log file's whole life: creation with private modes, the line format, masking of
 * credentials, rotation at the size limit, and recovery when the file is moved or the folder is
 * unusable. The cases log through a real LoggingService into a temporary folder and then read the
 * files back, or capture standard error where writing has to fail. Two cases concern the default
 * folder, which depends on HOME, TMPDIR and whether a test run is marked as active when it is
 * asked for.
 */
#include "core/logging/LoggingService.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "core/common/AtomicFile.hpp"
#include "core/common/Regex.hpp"
#include "support/TempDir.hpp"
#include "support/TestRun.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;

// An absent file reads as "<missing>", so a failed comparison shows the cause instead of throwing.
std::string readAll(const fs::path& p) {
    return readFileIfExists(p).value_or("<missing>");
}

TEST(LoggingService, FirstLineCreatesPrivateFolderAndFileInTheLineFormat) {
    test::TempDir dir;
    LoggingService logger(dir / "nested" / "logs");
    logger.log("Storage ready", Level::warn, "Storage");
    const auto text = readAll(dir / "nested" / "logs" / "app.log");
    // The stamp may end in Z or in an offset such as +03:00, so the check holds in any time zone.
    const Regex line(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}) \[WARN\] \[Storage\] Storage ready\n$)");
    EXPECT_TRUE(line.search(text)) << text;
    struct stat st {};
    // The intermediate folder is checked because it too is made by the logger and has to be
    // private.
    ASSERT_EQ(::stat((dir / "nested").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    ASSERT_EQ(::stat((dir / "nested" / "logs" / "app.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(LoggingService, MasksCredentialsButKeepsTheRest) {
    // A bare value ends at a space, comma or semicolon; a quoted JSON value runs to its closing
    // quote, past spaces, commas and an escaped quote. Authorization keeps its scheme word and
    // loses what follows for Bearer, Basic and Token, while Digest stays as it is. In the
    // ill-formed cases each bad byte becomes its own U+FFFD, so the three bytes ed a0 80 give
    // three of them.
    const struct {
        const char* message;
        const char* expected;
    } cases[] = {
        {"x-api-key: abc123 sent", "x-api-key: *** sent"},
        {"X-API-Key=abc,next", "X-API-Key=***,next"},
        {"X-Api-Key   :  k1; X-API-KEY:k2", "X-Api-Key   :  ***; X-API-KEY:***"},
        {"Authorization: Bearer sk-secret rest", "Authorization: Bearer *** rest"},
        {"authorization: basic dXNlcjpwdw==", "authorization: basic ***"},
        {"Authorization: Token tk-123;rest", "Authorization: Token ***;rest"},
        {R"({"Authorization": "Bearer sk-1 2", "n": 1})", R"({"Authorization": "Bearer ***", "n": 1})"},
        {R"(headers={"authorization":"token a\"b","x":2})", R"(headers={"authorization":"token ***","x":2})"},
        {R"({"X-API-Key": "k,e y", "next": "v"})", R"({"X-API-Key": "***", "next": "v"})"},
        {"Authorization: Digest abc", "Authorization: Digest abc"},
        {"authorize x-api key: plain", "authorize x-api key: plain"},
        {"no secrets here", "no secrets here"},
        // Ill-formed UTF-8 becomes U+FFFD and neither stops the mask nor slips a key past it.
        {"X-API-Key: k\xff\xfe"
         "1 ok\xc3",
         "X-API-Key: *** ok\xEF\xBF\xBD"},
        {"a\xed\xa0\x80"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"\xf0\x9f\x98\x80 \xd0\xba", "\xf0\x9f\x98\x80 \xd0\xba"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoggingService::masked(c.message), c.expected) << c.message;
}

TEST(LoggingService, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    test::TempDir dir;
    LoggingService logger(dir.path());
    const auto file = dir / "app.log";
    // The line's fixed parts: a 25- or 20-byte stamp, " [INFO] [C] " and "\n".
    const auto lineSize = [](const std::string& message) {
        // Writes the line once into a folder of its own to measure it, which leaves the files
        // under test untouched.
        test::TempDir probeDir;
        LoggingService probe(probeDir.path());
        probe.log(message, Level::info, "C");
        return fs::file_size(probeDir / "app.log");
    };
    const std::string message(40, 'm');
    // With a 25-byte stamp this is 25 + 12 + 40 + 1 = 78 bytes, with a 20-byte one 73.
    const auto size = lineSize(message);

    // Leaves room for exactly one line, so the first log call fills the file to the limit and the
    // second has to rotate.
    writeFileAtomically(file, std::string(LoggingService::maximumFileSize - size, 'x'));
    writeFileAtomically(dir / "app.log.1", "older");
    logger.log(message, Level::info, "C");
    EXPECT_EQ(fs::file_size(file), LoggingService::maximumFileSize);  // exactly at the limit: kept
    EXPECT_EQ(readAll(dir / "app.log.1"), "older");

    logger.log(message, Level::info, "C");  // one byte more would pass it: rotate
    // The full file has taken the place of "older", and the new app.log holds just the line that
    // did not fit.
    EXPECT_EQ(fs::file_size(dir / "app.log.1"), LoggingService::maximumFileSize);
    EXPECT_EQ(fs::file_size(file), size);
}

// The file stays open between lines, yet a file moved away, removed or replaced by someone
// else never swallows the next line.
TEST(LoggingService, NextLineGoesToAppLogAfterItWasMovedRemovedOrReplaced) {
    test::TempDir dir;
    LoggingService logger(dir.path());
    const auto file = dir / "app.log";
    logger.log("one", Level::info, "C");
    // An open descriptor follows a renamed file, so a logger that did not look at the path again
    // would write "two" into moved.log.
    fs::rename(file, dir / "moved.log");
    logger.log("two", Level::info, "C");
    EXPECT_EQ(readAll(dir / "moved.log").find("two"), std::string::npos);
    EXPECT_NE(readAll(file).find("two"), std::string::npos);

    fs::remove(file);
    logger.log("three", Level::info, "C");
    EXPECT_NE(readAll(file).find("three"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A file made anew after a removal has to be as private as the first one.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    writeFileAtomically(file, "replaced\n");
    logger.log("four", Level::info, "C");
    const auto text = readAll(file);
    // Searching backwards from position 0 tests for a prefix: the replacement's text must still
    // come first, with the new line appended after it.
    EXPECT_EQ(text.rfind("replaced\n", 0), 0u) << text;
    EXPECT_NE(text.find("four"), std::string::npos);
}

TEST(LoggingService, LogOnceAndMultilineMessages) {
    test::TempDir dir;
    LoggingService logger(dir.path());
    logger.logOnce("first", Level::info, "App", "k");
    // The key "k" decides, not the text, so this different message is dropped.
    logger.logOnce("second", Level::info, "App", "k");
    logger.log("a\nb", Level::debug, "App");
    EXPECT_NO_THROW(logger.log("bad \xff byte", Level::info, "App"));
    const auto text = readAll(dir / "app.log");
    EXPECT_NE(text.find("[INFO] [App] bad \xEF\xBF\xBD byte\n"), std::string::npos);
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_EQ(text.find("second"), std::string::npos);
    EXPECT_NE(text.find("[DEBUG] [App] a\nb\n"), std::string::npos);
}

TEST(LoggingService, FailureGoesToStandardErrorAndNeverThrows) {
    test::TempDir dir;
    writeFileAtomically(dir / "blocked", "a file where the folder should be");
    LoggingService logger(dir / "blocked");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(logger.log("lost", Level::error, "App"));
    EXPECT_NO_THROW(logger.log("lost", Level::error, "App"));
    const auto err = testing::internal::GetCapturedStderr();
    // Two lost messages give two lines on standard error: a repeated failure is reported again.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    EXPECT_EQ(err.rfind("LoggingService error: ", 0), 0u);
}

TEST(LoggingService, ATestRunMovesTheLogToAPerUserTemporaryFolder) {
    // The test run lasts until the lambda returns, so this folder is the temporary one while the
    // later call, made outside it, gives the one under HOME.
    const auto dir = [] {
        test::ScopedTestRun testRun;
        return LoggingService::defaultLogsDirectory();
    }();
    EXPECT_EQ(dir.filename(), "logs");
    EXPECT_EQ(dir.parent_path().filename(), "corvane-tests-" + std::to_string(::getuid()));
    EXPECT_EQ(LoggingService::defaultLogsDirectory(), fs::path(std::getenv("HOME")) / "corvane" / "logs");
}

TEST(LoggingService, ATestRunsFolderMustBeOursAlone) {
    test::TempDir tmp;
    // Copied before setenv, which may invalidate the pointer from getenv. An unset TMPDIR is kept
    // as an empty string and unset again below.
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const auto root = tmp / ("corvane-tests-" + std::to_string(::getuid()));
    fs::create_directory(root);
    fs::permissions(root, fs::perms(0755));  // as someone else could have left it
    // Held in an optional so that it can end before the case does. The logger has to be
    // constructed while the test run and the changed TMPDIR are both in force; it keeps that
    // folder after both are undone.
    auto testRun = std::make_optional<test::ScopedTestRun>();
    LoggingService logger;
    testRun.reset();
    if (savedTmp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    ASSERT_EQ(logger.logsDirectoryURL(), root / "logs");

    testing::internal::CaptureStderr();
    logger.log("kept out", Level::info, "App");
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("LoggingService error: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root / "logs")) << "nothing is made inside a folder that is not ours";

    fs::permissions(root, fs::perms(0700));
    // The same logger writes once the folder's mode is right, so the earlier failure does not
    // disable it.
    logger.log("written", Level::info, "App");
    EXPECT_NE(readAll(root / "logs" / "app.log").find("written"), std::string::npos);
}

TEST(LoggingService, LevelsReadOnlyTheirExactNames) {
    EXPECT_EQ(logLevelFromString("WARN"), Level::warn);
    EXPECT_EQ(logLevelFromString("warn"), std::nullopt);
    EXPECT_EQ(toString(Level::error), "ERROR");
}

}  // namespace
}  // namespace corvane
