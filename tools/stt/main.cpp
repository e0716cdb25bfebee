// stt: transcribes one WAV file into "<name>_combined.txt" in the output folder.
//
//   stt <audio.wav> --output=<folder> [--speakers=<n>] [--threshold=<t>] [--transcribe-only]
//
// Option values may also follow as the next argument ("--output <folder>"). The speaker
// count and threshold are checked and accepted; this recogniser cannot separate voices, so
// every block is "Speaker 1". Exit status: 0 done (an empty file when nothing was said),
// 1 the audio or the models could not be used, 2 a wrong command line.
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AudioSource.hpp"
#include "CombinedTextWriter.hpp"
#include "ModelFolder.hpp"
#include "ParallelRecognition.hpp"
#include "Recognizer.hpp"
#include "transcription/SpeechModelLayout.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane::stt;

constexpr std::string_view kUsage =
    "usage: stt <audio.wav> --output=<folder> [--speakers=<n>] [--threshold=<t>] [--transcribe-only]\n";
constexpr std::string_view kCombinedSuffix = "_combined.txt";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    fs::path input;
    fs::path outputDirectory;
};

void checkSpeakers(const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || (n != -1 && (n < 1 || n > 100))) {
        throw UsageError("--speakers takes -1 (choose) or a count from 1, not '" + value + "'");
    }
}

void checkThreshold(const std::string& value) {
    char* end = nullptr;
    const double t = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(t) || t <= 0.0 || t > 1.0) {
        throw UsageError("--threshold takes a number above 0 and at most 1, not '" + value + "'");
    }
}

Options parseArguments(int argc, char** argv) {
    Options options;
    std::optional<fs::path> input;
    std::optional<fs::path> output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.starts_with("--")) {
            if (input) throw UsageError("more than one audio file given");
            input = arg;
            continue;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name == "--transcribe-only") {
            if (equals != std::string::npos) throw UsageError("--transcribe-only takes no value");
            continue;
        }
        if (name != "--output" && name != "--speakers" && name != "--threshold") {
            throw UsageError("unknown option " + name);
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            value = argv[++i];
        }
        if (name == "--output") {
            if (value.empty()) throw UsageError("--output needs a folder");
            output = value;
        } else if (name == "--speakers") {
            checkSpeakers(value);
        } else {
            checkThreshold(value);
        }
    }
    if (!input) throw UsageError("no audio file given");
    if (!output) throw UsageError("no --output folder given");
    options.input = *input;
    options.outputDirectory = *output;
    return options;
}

// The cores this process may run on: fewer than the machine has when it is pinned.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

int transcribe(const Options& options) {
    AudioSource audio(options.input);
    // Loading the models takes seconds: a file with nothing to hear is refused before that.
    if (audio.frameCount() <= 0)
        throw AudioError("audio file '" + options.input.string() + "' holds no audio");
    const ModelPaths models =
        ensureModels(corvane::SpeechModelLayout::modelsDirectory(), CORVANE_STT_PACKAGE_MODEL_DIR);
    fs::create_directories(options.outputDirectory);
    const fs::path outputFile =
        options.outputDirectory / (options.input.stem().string() + std::string(kCombinedSuffix));

    // Every recogniser reads the file for itself.
    const auto open = [&]() -> Recognizer::SampleReader {
        auto source = std::make_shared<AudioSource>(options.input);
        return [source](std::vector<std::int16_t>& block) { return source->next(block); };
    };
    const auto utterances =
        recognizeInParallel(models, planParts(audio.length(), recognizerCount(usableCores())), open);
    writeCombinedText(outputFile, renderCombinedText(utterances));
    std::cout << "stt: " << utterances.size() << " utterance(s) from " << options.input.string()
              << " written to " << outputFile.string() << std::endl;
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    // The transcript is part of a meeting: private, as every other file of it.
    ::umask(077);
    Options options;
    try {
        options = parseArguments(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "stt: " << error.what() << '\n' << kUsage;
        return 2;
    }
    try {
        return transcribe(options);
    } catch (const std::exception& error) {
        std::cerr << "stt: " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
}
