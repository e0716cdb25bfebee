// The jobs file, read through the repository itself as the application reads it: any bytes
// must give a list of jobs or be set aside, and never crash the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepository.hpp"

namespace {

std::filesystem::path makeHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path home = makeHome();
    static const auto log = std::make_shared<corvane::LoggingService>(home / "logs");
    static corvane::JobRepository repository(log, corvane::JobRepository::defaultHistoryLimit, home);
    const auto state = home / "corvane" / "state";
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state);
    std::ofstream(state / "jobs.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto jobs = repository.load();
    // What was read is written back whole and reads back the same (as written: dates are
    // stored in whole seconds).
    repository.save(jobs);
    if (const auto reread = repository.load(); nlohmann::json(reread) != nlohmann::json(jobs)) {
        std::fprintf(stderr, "read back differently:\n%s\n%s\n", nlohmann::json(jobs).dump().c_str(),
                     nlohmann::json(reread).dump().c_str());
        __builtin_trap();
    }
    return 0;
}
