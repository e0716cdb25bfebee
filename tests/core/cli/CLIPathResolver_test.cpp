/*
 * Builds a throwaway tree of stub tools and checks which copy the resolver returns: the folder
 * named by the variable first, then the installed tools, then PATH, which serves ffmpeg and zip
 * but not stt. Most tests hand the search places in as a value, so they do not depend on what the
 * machine has installed; the last one goes through the process environment. The log lives in the
 * same tree, so a test can read back what resolving recorded.
 */
#include "core/cli/CLIPathResolver.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// Sets the mode outright instead of adding bits, so a second call on an existing tool with
// executable false turns 0700 into 0600.
void makeTool(const fs::path& path, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Three folders: one named by the variable, the installed tools, and one on PATH.
struct ToolTree {
    // Must stay the first member: the paths and the log below are initialised from it in
    // declaration order, and it is destroyed after them.
    test::TempDir root;
    fs::path environment = root / "env";
    fs::path bundled = root / "prefix" / "libexec" / "corvane";
    fs::path onPath = root / "usr-bin";
    LoggingService log{root / "logs"};

    // stt is in all three folders, ffmpeg in the last two, recorder only among the installed tools
    // and zip only on PATH, so the path that comes back tells which place answered.
    ToolTree() {
        makeTool(environment / "stt");
        makeTool(bundled / "stt");
        makeTool(bundled / "ffmpeg");
        makeTool(bundled / "recorder");
        makeTool(onPath / "ffmpeg");
        makeTool(onPath / "zip");
        makeTool(onPath / "stt");
    }
    // The search path starts with a relative entry and an empty one, so a hit in onPath also shows
    // that neither ends the search.
    CLIPathResolver::SearchLocations locations() const {
        return {.environmentDirectory = environment.string(),
                .bundledDirectory = bundled,
                .searchPath = "relative/bin::" + onPath.string()};
    }
    // A log that was never written reads as empty text, so a check on it fails with a message
    // instead of throwing.
    std::string logText() const { return readFileIfExists(root / "logs" / "app.log").value_or(""); }
};

TEST(CLIPathResolver, SearchesTheVariableThenInstalledToolsThenPathForDistributionTools) {
    ToolTree tree;
    const auto all = tree.locations();
    auto withoutEnvironment = all;
    withoutEnvironment.environmentDirectory.reset();
    // Set but empty is a different state from unset, and both must fall through to the installed
    // tools.
    auto emptyEnvironment = all;
    emptyEnvironment.environmentDirectory = "";
    auto nothingInstalled = withoutEnvironment;
    // Starts from the copy without the variable, so PATH is the only place left to search.
    nothingInstalled.bundledDirectory.clear();

    const struct {
        const char* name;
        CLIPathResolver::SearchLocations locations;
        const char* tool;
        fs::path expected;
    } cases[] = {
        {"variable first", all, "stt", tree.environment / "stt"},
        {"variable lacks the tool", all, "ffmpeg", tree.bundled / "ffmpeg"},
        {"installed recorder", all, "recorder", tree.bundled / "recorder"},
        {"zip from PATH", all, "zip", tree.onPath / "zip"},
        {"no variable", withoutEnvironment, "stt", tree.bundled / "stt"},
        {"empty variable", emptyEnvironment, "stt", tree.bundled / "stt"},
        {"ffmpeg from PATH", nothingInstalled, "ffmpeg", tree.onPath / "ffmpeg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLIPathResolver::resolve(c.tool, c.locations, tree.log), c.expected) << c.name;

    // Our own tools never come from PATH, even when a program of that name is there.
    EXPECT_THROW(CLIPathResolver::resolve("stt", nothingInstalled, tree.log), CLINotFoundError);
    EXPECT_THROW(CLIPathResolver::resolve("recorder", nothingInstalled, tree.log), CLINotFoundError);
}

TEST(CLIPathResolver, VariableFolderIsAnExistenceTestButPathWantsAnExecutableFile) {
    ToolTree tree;
    fs::create_directories(tree.environment / "recorder");  // a folder named like the tool
    makeTool(tree.environment / "ffmpeg", /*executable=*/false);
    // An executable recorder is also installed, so getting the folder back shows that mere
    // existence in the variable's folder ends the search.
    EXPECT_EQ(CLIPathResolver::resolve("recorder", tree.locations(), tree.log),
              tree.environment / "recorder");
    EXPECT_EQ(CLIPathResolver::resolve("ffmpeg", tree.locations(), tree.log), tree.environment / "ffmpeg");

    // A relative folder counts from the current one, and the location found stays absolute.
    auto relative = tree.locations();
    relative.environmentDirectory = "env";
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked.
    const auto savedCurrent = fs::current_path();
    fs::current_path(tree.root.path());
    const auto fromRelative = CLIPathResolver::resolve("stt", relative, tree.log);
    fs::current_path(savedCurrent);
    EXPECT_EQ(fromRelative, tree.environment / "stt");

    // Rewrites the only zip in the tree with mode 0600; with no executable copy left, the search
    // ends in the error.
    makeTool(tree.onPath / "zip", /*executable=*/false);
    EXPECT_THROW(CLIPathResolver::resolve("zip", tree.locations(), tree.log), CLINotFoundError);
}

TEST(CLIPathResolver, FirstHitOfEachToolIsLoggedOnce) {
    ToolTree tree;
    CLIPathResolver::resolve("stt", tree.locations(), tree.log);
    CLIPathResolver::resolve("stt", tree.locations(), tree.log);
    EXPECT_THROW(CLIPathResolver::resolve("nothing", tree.locations(), tree.log), CLINotFoundError);
    CLIPathResolver::resolve("ffmpeg", tree.locations(), tree.log);

    const auto text = tree.logText();
    const auto sttLine =
        "[INFO] [CLIPathResolver] Resolved stt path: " + (tree.environment / "stt").string() + "\n";
    const auto ffmpegLine =
        "[INFO] [CLIPathResolver] Resolved ffmpeg path: " + (tree.bundled / "ffmpeg").string() + "\n";
    EXPECT_NE(text.find(sttLine), std::string::npos) << text;
    // The first and last positions are equal only when the line occurs exactly once.
    EXPECT_EQ(text.find(sttLine), text.rfind(sttLine)) << text;
    EXPECT_NE(text.find(ffmpegLine), std::string::npos) << text;
    // Four calls leave two lines: neither the repeated stt nor the failed lookup adds one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST(CLIPathResolver, ReadsTheVariableFromTheProcessAndNamesAMissingTool) {
    test::TempDir dir;
    makeTool(dir / "stt");
    ::setenv("CORVANE_CLI_DIR", dir.path().c_str(), 1);
    // Takes no search places, so the folder can only come from the variable set just above.
    EXPECT_EQ(CLIPathResolver::resolveStt(), dir / "stt");
    ::unsetenv("CORVANE_CLI_DIR");

    // Only the ending libexec/corvane is checked, which leaves the prefix before it open.
    EXPECT_EQ(CLIPathResolver::bundledToolsDirectory().filename(), "corvane");
    EXPECT_EQ(CLIPathResolver::bundledToolsDirectory().parent_path().filename(), "libexec");
    // The variable is unset by now, so this needs a machine with no recorder in the installed
    // tools' folder. The exception is caught by hand because its name and message are both
    // examined.
    try {
        CLIPathResolver::resolveRecorder();
        FAIL() << "a recorder was found";
    } catch (const CLINotFoundError& error) {
        EXPECT_EQ(error.binaryName(), "recorder");
        EXPECT_STREQ(error.what(), "CLI binary 'recorder' was not found.");
    }
    EXPECT_STREQ(CLINotFoundError("ffmpeg").what(), "CLI binary 'ffmpeg' was not found.");
}

}  // namespace
}  // namespace corvane
