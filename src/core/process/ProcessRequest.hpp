#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Enough for any text a tool is asked for (a summary is a few hundred kilobytes at most).
inline constexpr std::size_t kDefaultCaptureLimit = std::size_t{8} << 20;

// What to run as a child process. Never passed through a shell: the arguments reach the
// program exactly as given.
struct ProcessRequest {
    // A path, or a bare name that is looked up in PATH.
    std::filesystem::path executable;
    // The arguments after the program name.
    std::vector<std::string> arguments;
    // Added to, or replacing, the variables of our own environment.
    std::map<std::string, std::string> environment;
    // None: our own working folder.
    std::optional<std::filesystem::path> workingDirectory;
    // Standard output and standard error are appended here (folders made as needed); none
    // sends them to /dev/null, or to our own streams when `inheritOutput` is set.
    std::optional<std::filesystem::path> logFile;
    bool inheritOutput = false;
    // Keeps standard output in the result instead of the log; standard error still goes to the log.
    bool captureStandardOutput = false;
    // Keeps standard error in the result instead of the log.
    bool captureStandardError = false;
    // The most bytes kept of each captured stream: a child that writes more is stopped and its
    // result says so, so a runaway tool cannot fill our memory.
    std::size_t captureLimit = kDefaultCaptureLimit;
    // A file opened read-only as the child's standard input; none gives /dev/null.
    std::optional<std::filesystem::path> standardInput;
};

}  // namespace corvane
