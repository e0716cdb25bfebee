#pragma once
#include <gtest/gtest.h>

namespace corvane::test {

// A suite whose tests share one unlocked gnome-keyring on a private session bus. libsecret keeps
// its connection to the service process-wide, so it is dropped before the bus goes away.
class KeyringTestSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

}  // namespace corvane::test
