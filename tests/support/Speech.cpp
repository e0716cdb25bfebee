/*
 * Produces a spoken recording by running flite for the voice and then sox for the format, stopping
 * with an exception at the first command that fails.
 */
#include "support/Speech.hpp"

#include <stdexcept>
#include <vector>

#include "support/ChildProcess.hpp"

namespace corvane::test {

namespace {

void run(const std::vector<std::string>& argv) {
    const auto result = runCommand(argv);
    if (result.exitStatus != 0) throw std::runtime_error(argv.front() + " failed: " + result.output);
}

}  // namespace

void speakAsRecorded(const std::string& text, const std::filesystem::path& wav) {
    // For hello.wav the intermediate file is raw-hello.wav in the same folder, so sox never reads
    // the file it is writing.
    const auto raw = wav.parent_path() / ("raw-" + wav.filename().string());
    run({"flite", "-voice", "rms", "-t", text, "-o", raw.string()});
    run({"sox", raw.string(), "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", wav.string()});
    std::filesystem::remove(raw);
}

}  // namespace corvane::test
