#pragma once
// The case folders of a golden test (tests/<area>/golden/<case>/), walked by one data-driven test.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/AtomicFile.hpp"

namespace corvane::test {

// The names of the case folders under `root`, sorted.
inline std::vector<std::string> goldenCaseNames(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file the case must have.
inline std::string readGoldenFile(const std::filesystem::path& path) {
    auto content = readFileIfExists(path);
    if (!content) throw std::runtime_error("missing golden file " + path.string());
    return *content;
}

}  // namespace corvane::test
