#pragma once
// Where the stt tool keeps its speech models and which files it needs there. Shared by the
// tool, which puts the files in place, and by the model service, which reports on them, so
// both always agree. Header-only: the tool includes it without linking the core.
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace corvane::SpeechModelLayout {

// Paths below the models folder; each mirrors the same path below the speech package's
// model folder, which is where the tool links it from.
inline constexpr std::array<std::string_view, 9> requiredRelativePaths = {
    "en-us/en-us/feat.params", "en-us/en-us/mdef",    "en-us/en-us/means",
    "en-us/en-us/noisedict",   "en-us/en-us/sendump", "en-us/en-us/transition_matrices",
    "en-us/en-us/variances",   "en-us/en-us.lm.bin",  "en-us/cmudict-en-us.dict",
};

inline constexpr std::string_view acousticModelRelativePath = "en-us/en-us";
inline constexpr std::string_view languageModelRelativePath = "en-us/en-us.lm.bin";
inline constexpr std::string_view dictionaryRelativePath = "en-us/cmudict-en-us.dict";

// The user's application-data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share.
inline std::filesystem::path applicationDataDirectory() {
    if (const char* xdg = ::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = ::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return std::filesystem::path(home ? home : "/") / ".local" / "share";
}

// The speech package's model folder that the tool links the files from, as the build found it
// (empty where the build did not say).
inline std::filesystem::path packageModelDirectory() {
#ifdef CORVANE_STT_PACKAGE_MODEL_DIR
    return CORVANE_STT_PACKAGE_MODEL_DIR;
#else
    return {};
#endif
}

// "<application data>/corvane/stt-models".
inline std::filesystem::path modelsDirectory() {
    return applicationDataDirectory() / "corvane" / "stt-models";
}

}  // namespace corvane::SpeechModelLayout
