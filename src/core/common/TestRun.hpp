#pragma once
#include <cstdlib>

namespace corvane {

// The environment variable that marks a process driven by Corvane's test suite (any value, even
// empty): a launch then installs nothing, and the log goes to a private folder under the
// temporary folder instead of the user's own. tests/support/TestRun.hpp sets it.
inline constexpr const char* kTestRunVariable = "CORVANE_TEST_RUN";

inline bool isTestRun() {
    return std::getenv(kTestRunVariable) != nullptr;
}

}  // namespace corvane
