#pragma once
#include <gtest/gtest.h>

#include <QApplication>

namespace corvane::test {

// The one QApplication of a UI test executable, made on first use (after the shared test
// main has set up the private HOME).
inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "corvane-uitest";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

}  // namespace corvane::test

namespace corvane::test {

// Registers the QApplication for the whole run; include in exactly one file of a test.
class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { qtApplication(); }
};

}  // namespace corvane::test
