#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace corvane::test {

// The one QCoreApplication of a view-model test executable (no display): made when the tests
// start, after the shared test main has set up the private HOME, and ended when they are done.
class QtCoreApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { application_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "corvane-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

}  // namespace corvane::test
