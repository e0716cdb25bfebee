#include "core/cli/CLIPathResolver.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEnvironmentVariable = "CORVANE_CLI_DIR";
constexpr std::string_view kComponent = "CLIPathResolver";
// Tools that the distribution provides; the ones we ship are never taken from PATH, so an
// unrelated program of the same name cannot stand in for them.
constexpr std::array<std::string_view, 3> kSystemTools = {"ffmpeg", "zip", "unzip"};

// A plain existence test, as for the application's own folders: a tool that cannot run fails
// later, where it is run, with a clearer error.
bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> findOnSearchPath(std::string_view name, std::string_view searchPath) {
    while (!searchPath.empty()) {
        const auto colon = searchPath.find(':');
        const auto entry = searchPath.substr(0, colon);
        searchPath = colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
        // An empty entry would mean the current folder, which is no place to find a tool.
        if (entry.empty() || entry.front() != '/') continue;
        const fs::path candidate = fs::path(entry) / name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

void logResolvedPathOnce(LoggingService& log, std::string_view binaryName, const fs::path& path) {
    log.logOnce("Resolved " + std::string(binaryName) + " path: " + path.string(),
                LoggingService::LogLevel::info, kComponent, "resolved:" + std::string(binaryName));
}

fs::path resolveShared(std::string_view binaryName) {
    return CLIPathResolver::resolve(binaryName, CLIPathResolver::currentSearchLocations(),
                                    *LoggingService::shared());
}

}  // namespace

fs::path CLIPathResolver::resolveRecorder() {
    return resolveShared("recorder");
}
fs::path CLIPathResolver::resolveStt() {
    return resolveShared("stt");
}
fs::path CLIPathResolver::resolveFfmpeg() {
    return resolveShared("ffmpeg");
}
fs::path CLIPathResolver::resolveZip() {
    return resolveShared("zip");
}
fs::path CLIPathResolver::resolveUnzip() {
    return resolveShared("unzip");
}

fs::path CLIPathResolver::bundledToolsDirectory() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) return {};
    return (executable.parent_path().parent_path() / "libexec" / "corvane").lexically_normal();
}

CLIPathResolver::SearchLocations CLIPathResolver::currentSearchLocations() {
    SearchLocations locations;
    if (const char* dir = std::getenv(std::string(kEnvironmentVariable).c_str()); dir && *dir)
        locations.environmentDirectory = dir;
    locations.bundledDirectory = bundledToolsDirectory();
    if (const char* path = std::getenv("PATH")) locations.searchPath = path;
    return locations;
}

fs::path CLIPathResolver::resolve(std::string_view binaryName, const SearchLocations& locations,
                                  LoggingService& log) {
    const auto found = [&](const fs::path& path) {
        logResolvedPathOnce(log, binaryName, path);
        return path;
    };
    if (locations.environmentDirectory && !locations.environmentDirectory->empty()) {
        // Taken as given: no "~" expansion, a relative folder counts from the current one,
        // which is fixed here so the location stays right if the current folder changes.
        const fs::path candidate = fs::path(*locations.environmentDirectory) / binaryName;
        if (itemExists(candidate)) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(candidate, ec);
            return found(ec ? candidate : absolute);
        }
    }
    if (!locations.bundledDirectory.empty()) {
        const fs::path candidate = locations.bundledDirectory / binaryName;
        if (itemExists(candidate)) return found(candidate);
    }
    const bool isSystemTool =
        std::find(kSystemTools.begin(), kSystemTools.end(), binaryName) != kSystemTools.end();
    if (isSystemTool && locations.searchPath) {
        if (auto candidate = findOnSearchPath(binaryName, *locations.searchPath)) return found(*candidate);
    }
    throw CLINotFoundError(std::string(binaryName));
}

}  // namespace corvane
