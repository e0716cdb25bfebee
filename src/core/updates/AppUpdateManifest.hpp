#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace corvane {

// The published version document: {"version", "build", "downloadURL", "releaseNotesURL"}.
struct AppUpdateManifest {
    std::string version;
    std::optional<std::string> build;
    std::string downloadURL;
    std::optional<std::string> releaseNotesURL;

    // The addresses as they may be offered to the user: only https ones, since a plain http
    // download could be swapped on the way.
    std::optional<std::string> offeredDownloadURL() const;
    std::optional<std::string> offeredReleaseNotesURL() const;
};

// Strict: a missing "version" or "downloadURL", a wrong type, or an address that is no URL
// throws JsonDecodeError; other keys are ignored. Writing leaves out absent optional fields.
void from_json(const nlohmann::json& j, AppUpdateManifest& manifest);
void to_json(nlohmann::json& j, const AppUpdateManifest& manifest);

}  // namespace corvane
