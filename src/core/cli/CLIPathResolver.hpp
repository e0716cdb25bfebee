#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/cli/CLINotFoundError.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane {

// Finds the command-line tools the system runs: first in the folder named by
// "CORVANE_CLI_DIR", then among the tools installed with the application
// (<prefix>/libexec/corvane beside <prefix>/bin/corvane), and, for the tools that come from
// the distribution (ffmpeg, zip, unzip), on PATH. Nothing is cached; the first hit of each tool in a
// run is logged once.
class CLIPathResolver {
  public:
    // Where one lookup searches; currentSearchLocations() reads them from the process.
    struct SearchLocations {
        // The value of CORVANE_CLI_DIR; empty counts as unset.
        std::optional<std::string> environmentDirectory;
        std::filesystem::path bundledDirectory;
        std::optional<std::string> searchPath;
    };

    static std::filesystem::path resolveRecorder();
    static std::filesystem::path resolveStt();
    static std::filesystem::path resolveFfmpeg();
    static std::filesystem::path resolveZip();
    // Lists bundles, to check that one holds what it must before its sources are removed.
    static std::filesystem::path resolveUnzip();

    // "<folder of the running executable>/../libexec/corvane", or empty when the executable
    // cannot be found.
    static std::filesystem::path bundledToolsDirectory();
    static SearchLocations currentSearchLocations();

    // Throws CLINotFoundError. Hits are logged once per tool name on `log`.
    static std::filesystem::path resolve(std::string_view binaryName, const SearchLocations& locations,
                                         LoggingService& log);
};

}  // namespace corvane
