// A line through the application log next to appending the same bytes to a file kept open,
// with and without text that names a credential header.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RatioReporter.hpp"
#include "core/logging/LoggingService.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane;

constexpr std::string_view kMessage =
    "Recording started: mic=Built-in Audio Analog Stereo [alsa_input.pci], system=speakers";
constexpr std::string_view kMessageWithKey =
    "POST /v1/chat Authorization: Bearer sk-0123456789abcdef status=200";

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "corvane-log-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() { fs::remove_all(path); }
};

Folder& folder() {
    static Folder f;
    return f;
}

// The line as the log writes it, so both sides move the same bytes.
std::string sampleLine(std::string_view message) {
    return "2026-12-14T18:00:00+00:00 [INFO] [Recording] " + LoggingService::masked(message) + "\n";
}

void appendToOpenFile(benchmark::State& state, std::string_view message) {
    const fs::path file = folder().path / "plain.log";
    const std::string line = sampleLine(message);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    std::size_t written = 0;
    for (auto _ : state) {
        if (::write(fd, line.data(), line.size()) < 0) state.SkipWithError("write failed");
        // Starts again where the log would rotate, so both files stay the same size.
        written += line.size();
        if (written > LoggingService::maximumFileSize) {
            ::ftruncate(fd, 0);
            written = 0;
        }
    }
    ::close(fd);
}

void logThroughService(benchmark::State& state, std::string_view message) {
    LoggingService logger(folder().path / "logs");
    for (auto _ : state) logger.log(message, LoggingService::LogLevel::info, "Recording");
}

void BM_AppendToOpenFile(benchmark::State& state) {
    appendToOpenFile(state, kMessage);
}
void BM_Log(benchmark::State& state) {
    logThroughService(state, kMessage);
}
void BM_AppendToOpenFileWithKey(benchmark::State& state) {
    appendToOpenFile(state, kMessageWithKey);
}
void BM_LogWithKey(benchmark::State& state) {
    logThroughService(state, kMessageWithKey);
}

BENCHMARK(BM_AppendToOpenFile);
BENCHMARK(BM_Log);
BENCHMARK(BM_AppendToOpenFileWithKey);
BENCHMARK(BM_LogWithKey);

}  // namespace

int main(int argc, char** argv) {
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_Log", "BM_AppendToOpenFile", 0, "log a line / append it to an open file"},
         {"BM_LogWithKey", "BM_AppendToOpenFileWithKey", 0, "log a line naming a credential / append it"}});
}
