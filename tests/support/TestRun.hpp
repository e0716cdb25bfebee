#pragma once
#include "core/common/TestRun.hpp"
#include "support/ScopedEnvironment.hpp"

namespace corvane::test {

// Marks this process as a test run for the scope, as the program sees it (isTestRun()).
class ScopedTestRun {
  public:
    ScopedTestRun() { environment_.set(kTestRunVariable, ""); }

  private:
    ScopedEnvironment environment_;
};

}  // namespace corvane::test
