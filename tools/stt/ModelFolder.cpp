#include "ModelFolder.hpp"

#include <string>
#include <system_error>

#include "transcription/SpeechModelLayout.hpp"

namespace corvane::stt {
namespace fs = std::filesystem;

namespace {

void linkModelFile(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (fs::exists(destination, ec)) return;
    if (!fs::exists(source, ec)) {
        throw ModelError("speech model file " + source.string() +
                         " is missing; install the pocketsphinx-en-us package");
    }
    fs::create_directories(destination.parent_path(), ec);
    if (ec) throw ModelError("cannot create " + destination.parent_path().string() + ": " + ec.message());
    // A link left dangling by an older package is replaced.
    if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
    fs::create_symlink(source, destination, ec);
    // Another run may have linked it at the same moment; what counts is that it is there now.
    if (ec && !fs::exists(destination)) {
        throw ModelError("cannot link " + destination.string() + " to " + source.string() + ": " +
                         ec.message());
    }
}

}  // namespace

ModelPaths ensureModels(const fs::path& modelsDirectory, const fs::path& packageDirectory) {
    for (const auto relative : SpeechModelLayout::requiredRelativePaths) {
        linkModelFile(packageDirectory / relative, modelsDirectory / relative);
    }
    return ModelPaths{modelsDirectory / SpeechModelLayout::acousticModelRelativePath,
                      modelsDirectory / SpeechModelLayout::languageModelRelativePath,
                      modelsDirectory / SpeechModelLayout::dictionaryRelativePath};
}

}  // namespace corvane::stt
