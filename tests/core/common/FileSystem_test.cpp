/*
 * Checks two helpers on real files and links: one tells whether a name is taken, the other moves a
 * file only to a free name. Both count a dangling link as occupying its name.
 */
#include "core/common/FileSystem.hpp"

#include <gtest/gtest.h>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

TEST(SomethingExistsAt, AnswersYesUnlessNothingCanStandThere) {
    test::TempDir dir;
    writeFileAtomically(dir / "file", "x");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // A link to itself makes every lookup through it fail with a loop error, which is not the same
    // as "not found".
    fs::create_symlink(dir / "loop", dir / "loop");
    const struct {
        fs::path path;
        bool expected;
    } cases[] = {
        {dir / "file", true},
        {dir.path(), true},
        {dir / "dangling", true},
        {dir / "missing", false},
        {dir / "missing" / "deeper", false},
        {dir / "file" / "under-a-file", false},
        // The system cannot tell: counted as something, so the next step reports why.
        {dir / "loop" / "inside", true},
    };
    for (const auto& c : cases) EXPECT_EQ(somethingExistsAt(c.path), c.expected) << c.path;
}

TEST(RenameWithoutReplacing, MovesToAFreeNameAndNeverReplaces) {
    test::TempDir dir;
    writeFileAtomically(dir / "a", "first");
    writeFileAtomically(dir / "taken", "kept");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    EXPECT_FALSE(renameWithoutReplacing(dir / "a", dir / "taken"));
    // A test that follows links would call this name free, since the link's target is missing.
    EXPECT_FALSE(renameWithoutReplacing(dir / "a", dir / "dangling"));
    EXPECT_EQ(readFileIfExists(dir / "taken"), "kept");
    EXPECT_EQ(readFileIfExists(dir / "a"), "first");

    EXPECT_TRUE(renameWithoutReplacing(dir / "a", dir / "b"));
    EXPECT_EQ(readFileIfExists(dir / "b"), "first");
    EXPECT_FALSE(somethingExistsAt(dir / "a"));
    // The file has already moved to b. A missing source throws, while a taken target only returns
    // false.
    EXPECT_THROW(renameWithoutReplacing(dir / "a", dir / "c"), fs::filesystem_error);
}

}  // namespace
}  // namespace corvane
