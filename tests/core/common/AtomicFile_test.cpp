#include "core/common/AtomicFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <stdexcept>

#include "support/TempDir.hpp"

namespace corvane {
namespace {

TEST(AtomicFile, ReplacesWholeFileWithPrivateModeAndLeavesNoTemporary) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    writeFileAtomically(file, "first");
    writeFileAtomically(file, "second");
    EXPECT_EQ(readFileIfExists(file), "second");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(readFileIfExists(dir / "missing"), std::nullopt);
    EXPECT_THROW(writeFileAtomically(dir / "no" / "such" / "folder", "x"), std::filesystem::filesystem_error);
}

// Contents made piece by piece go through the same temporary as a whole buffer: locked
// while the pieces are made, so a write of the same file meanwhile leaves it alone.
TEST(AtomicFile, PiecesJoinInOrderAndAFailingProducerChangesNothing) {
    test::TempDir dir;
    const auto file = dir / "transcript.txt";
    writeFileAtomically(file, [&](const AtomicFileSink& sink) {
        sink("one ");
        sink("");
        writeFileAtomically(file, "written meanwhile");
        sink("two");
    });
    EXPECT_EQ(readFileIfExists(file), "one two");
    EXPECT_THROW(writeFileAtomically(file,
                                     [](const AtomicFileSink& sink) {
                                         sink("half of a new ");
                                         throw std::runtime_error("cannot encode");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(readFileIfExists(file), "one two");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

}  // namespace
}  // namespace corvane
