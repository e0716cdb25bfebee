#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "core/localization/Localized.hpp"

namespace corvane::test {

// The one QApplication of a UI test executable: made when the tests start (after the shared
// test main has set up the private HOME) and ended when they are done, while Qt's own
// statics still exist.
class QtApplicationEnvironment : public ::testing::Environment {
  public:
    // As main() does: the locale is set before any worker runs (setlocale is not thread-safe).
    void SetUp() override {
        initializeLocalization();
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "corvane-uitest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

}  // namespace corvane::test
