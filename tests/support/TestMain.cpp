// Shared main of every test executable: each one runs with a private HOME (and XDG folders
// inside it) so that no test can read or change the user's real data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/TempDir.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corvane::test::TempDir home("corvane-home");
    const auto set = [](const char* name, const std::filesystem::path& value) {
        std::filesystem::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    };
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home.path() / ".config");
    set("XDG_DATA_HOME", home.path() / ".local" / "share");
    set("XDG_CACHE_HOME", home.path() / ".cache");
    set("XDG_STATE_HOME", home.path() / ".local" / "state");
    return RUN_ALL_TESTS();
}
