#pragma once
// The dashboard's rig over real meeting folders and a real jobs file in the rig's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "support/ScopedEnvironment.hpp"

namespace corvane::test {

class MeetingFoldersTest : public ::testing::Test {
  protected:
    // The folders' names carry local times.
    ScopedEnvironment zone_{{{"TZ", "Europe/Moscow"}}};
    DashboardRig rig_;
    std::filesystem::path home_ = rig_.folder.path();
    std::shared_ptr<StorageService> storage_ =
        std::make_shared<StorageService>(nullptr, rig_.keychain, home_);
    bool stateFolder_ = std::filesystem::create_directories(home_ / "corvane" / "state");
    std::shared_ptr<JobRepository> jobs_ = std::make_shared<JobRepository>(rig_.logger, 500, home_);
};

}  // namespace corvane::test
