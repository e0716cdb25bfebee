#pragma once

#include <filesystem>

namespace corvane::test {

// The source folder of the tests (fixtures, golden folders, scripts). Kept out of the compiler's
// command line, so a test's object does not depend on where the tree was checked out and ccache
// serves it to every clone.
const std::filesystem::path& testDataDirectory();
// The build folder (bin/, libexec/corvane/).
const std::filesystem::path& binaryDirectory();

}  // namespace corvane::test
