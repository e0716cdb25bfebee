#pragma once
// The tool's speech models in the user's models folder. They come from the distribution's
// pocketsphinx-en-us package: putting them in place links each required file from the
// package's folder, so nothing is fetched and nothing is copied.
#include <filesystem>
#include <stdexcept>

namespace corvane::stt {

class ModelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ModelPaths {
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;
};

// Links every missing required file of `modelsDirectory` to the same path below
// `packageDirectory` and returns the paths the recogniser loads. Throws ModelError when the
// package lacks a file or a link cannot be made.
ModelPaths ensureModels(const std::filesystem::path& modelsDirectory,
                        const std::filesystem::path& packageDirectory);

}  // namespace corvane::stt
