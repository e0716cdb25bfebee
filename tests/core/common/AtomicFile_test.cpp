#include "core/common/AtomicFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>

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

}  // namespace
}  // namespace corvane
