#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "core/localization/Localized.hpp"

namespace corvane::test {

// The one QCoreApplication of a view-model test executable (no display): made when the tests
// start, after the shared test main has set up the private HOME, and ended when they are done.
class QtCoreApplicationEnvironment : public ::testing::Environment {
  public:
    // As main() does: the locale is set before any worker runs (setlocale is not thread-safe).
    void SetUp() override {
        initializeLocalization();
        application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "corvane-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

}  // namespace corvane::test
