/*
 * Turns two folder paths compiled in as macros into path objects, each built on first use and then
 * shared.
 */
#include "support/TestPaths.hpp"

namespace corvane::test {

const std::filesystem::path& testDataDirectory() {
    static const std::filesystem::path directory(CORVANE_TEST_DATA_DIR);
    return directory;
}

const std::filesystem::path& binaryDirectory() {
    static const std::filesystem::path directory(CORVANE_BINARY_DIR);
    return directory;
}

}  // namespace corvane::test
