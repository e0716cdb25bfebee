/*
 * Turns the update manifest's JSON into its struct and back, and holds back addresses that may not
 * be offered. Reading checks the presence and type of the fields and that each address parses,
 * whatever its scheme. The https test comes later, in the offered getters, so a manifest with a
 * plain http address still reads and its version can still be compared.
 */
#include "core/updates/AppUpdateManifest.hpp"

#include <nlohmann/json.hpp>

#include "core/common/JsonRead.hpp"
#include "core/networking/URLComponents.hpp"

namespace corvane {
namespace {

std::string requiredString(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) throw JsonDecodeError(std::string("missing key \"") + key + "\"");
    if (!it->is_string()) throw JsonDecodeError(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

// A JSON null counts as absent, but a value of another type throws instead of being dropped.
std::optional<std::string> optionalString(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw JsonDecodeError(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

std::string checkedURL(std::string text, const char* key) {
    if (!URLComponents::parse(text)) throw JsonDecodeError(std::string("\"") + key + "\" is not a URL");
    return text;
}

// An address that is not https gives none, not an error.
std::optional<std::string> ifHTTPS(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    const auto parts = URLComponents::parse(*url);
    if (!parts || !parts->isHTTPS()) return std::nullopt;
    return url;
}

}  // namespace

std::optional<std::string> AppUpdateManifest::offeredDownloadURL() const {
    return ifHTTPS(downloadURL);
}
std::optional<std::string> AppUpdateManifest::offeredReleaseNotesURL() const {
    return ifHTTPS(releaseNotesURL);
}

void from_json(const nlohmann::json& j, AppUpdateManifest& manifest) {
    requireObject(j);
    // Filled aside and moved over at the end, so a field that throws midway leaves the caller's
    // manifest as it was.
    AppUpdateManifest read;
    read.version = requiredString(j, "version");
    read.build = optionalString(j, "build");
    read.downloadURL = checkedURL(requiredString(j, "downloadURL"), "downloadURL");
    if (auto notes = optionalString(j, "releaseNotesURL"))
        read.releaseNotesURL = checkedURL(*notes, "releaseNotesURL");
    manifest = std::move(read);
}

void to_json(nlohmann::json& j, const AppUpdateManifest& manifest) {
    // Starting from an empty object discards whatever the caller's value held.
    j = nlohmann::json::object();
    j["version"] = manifest.version;
    if (manifest.build) j["build"] = *manifest.build;
    j["downloadURL"] = manifest.downloadURL;
    if (manifest.releaseNotesURL) j["releaseNotesURL"] = *manifest.releaseNotesURL;
}

}  // namespace corvane
