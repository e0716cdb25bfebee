#pragma once
#include <compare>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Error.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/updates/AppUpdateManifest.hpp"

namespace corvane {

struct AppUpdateCheckResult {
    std::string currentVersion;
    AppUpdateManifest manifest;
    // The manifest's version is greater than the running one.
    bool isNewer = false;
};

// Where the manifests are published: one address for Russian-speaking users, one for everyone
// else. Both must be absolute; they are used as given.
struct AppUpdateEndpoints {
    static constexpr std::string_view kDefaultManifestURL = "https://corvane.app/version.json";
    static constexpr std::string_view kRussianManifestURL = "https://ru.corvane.app/version.json";

    std::string defaultManifestURL{kDefaultManifestURL};
    std::string russianManifestURL{kRussianManifestURL};
};

// An answer outside 200 to 299 from the manifest's server.
class BadServerResponseError : public CorvaneError {
  public:
    explicit BadServerResponseError(int statusCode)
        : CorvaneError("The update server answered with HTTP status " + std::to_string(statusCode) + "."),
          statusCode_(statusCode) {}
    int statusCode() const { return statusCode_; }

  private:
    int statusCode_;
};

// Finds out whether a newer version has been published, by fetching the update manifest and
// comparing its version with the running one. Installs nothing; caches, retries and logs
// nothing. Holds no mutable state.
class AppUpdateService {
  public:
    // The running version defaults to the build's project version.
    explicit AppUpdateService(AppUpdateEndpoints endpoints = {},
                              std::shared_ptr<HTTPTransport> session = nullptr,
                              std::string currentAppVersion = {});

    // Throws HTTPTransportError when the fetch fails, BadServerResponseError for a non-2xx
    // status, JsonDecodeError for a manifest that cannot be read.
    AppUpdateCheckResult checkForUpdate(std::string_view languageSelection, std::stop_token stop = {}) const;

    // "0.0.0" when the build gives no version.
    const std::string& currentAppVersion() const { return currentVersion_; }
    // "ru": the Russian address; "en": the default; otherwise by the process's first language.
    const std::string& updateManifestURL(std::string_view languageSelection) const;

    // Dot-separated pieces, empty ones dropped; each piece's leading digits, 0 when none or
    // out of range.
    static std::vector<std::int64_t> numericVersionParts(std::string_view version);
    // Missing trailing pieces count as 0, so 1.2 equals 1.2.0.
    static std::strong_ordering compareVersion(std::string_view a, std::string_view b);

  private:
    AppUpdateEndpoints endpoints_;
    std::shared_ptr<HTTPTransport> session_;
    std::string currentVersion_;
};

}  // namespace corvane
