/*
 * Fetches the published manifest for the user's language and tells whether its version is greater
 * than the running one. A check picks the address, sends one GET, refuses a bad status, decodes
 * the body and compares versions as lists of numbers. The constructor settles the running version
 * and the transport, and the const methods only read them.
 */
#include "core/updates/AppUpdateService.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "BuildInfo.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/Regex.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/networking/CurlHTTPTransport.hpp"

namespace corvane {
namespace {

constexpr std::string_view kUnknownVersion = "0.0.0";

// The piece's leading run of number characters of any script; only a run of ASCII digits
// reads as a value, so "2²" or "1٢" is 0 rather than the ASCII digits in front.
std::int64_t leadingNumber(std::string_view piece) {
    // Compiled once, at the first call, and shared by later ones.
    static const Regex numberRun(R"(^\p{N}+)");
    std::string_view run;
    try {
        if (const auto match = numberRun.firstMatch(piece)) run = match->group(0);
    } catch (const RegexError&) {
        return 0;  // not UTF-8 text: no number characters to read
    }
    std::int64_t value = 0;
    // from_chars stops at the first character that is no ASCII digit, so the value counts only
    // when the whole run was consumed: "12beta" has the run "12" and gives 12, while "2²" stops
    // after the 2 and gives 0. A number too large for 64 bits sets the error and gives 0 too.
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    return run.empty() || error != std::errc() || end != run.data() + run.size() ? 0 : value;
}

}  // namespace

AppUpdateService::AppUpdateService(AppUpdateEndpoints endpoints, std::shared_ptr<HTTPTransport> session,
                                   std::string currentAppVersion)
    : endpoints_(std::move(endpoints)),
      session_(session ? std::move(session) : CurlHTTPTransport::shared()),
      currentVersion_(std::move(currentAppVersion)) {
    // An empty argument falls back to the build's version, and an empty build version to the
    // constant, so the comparison has a version to work with.
    if (currentVersion_.empty()) currentVersion_ = std::string(build::kVersion);
    if (currentVersion_.empty()) currentVersion_ = std::string(kUnknownVersion);
}

// The result refers to a member, so it is valid only as long as the service. A selection other
// than "ru" or "en" goes by the process's language: "ru-RU" takes the Russian address, and "de" or
// no language at all the default one.
const std::string& AppUpdateService::updateManifestURL(std::string_view languageSelection) const {
    if (languageSelection == "ru") return endpoints_.russianManifestURL;
    if (languageSelection == "en") return endpoints_.defaultManifestURL;
    const auto language = LanguagePreferences::processPreferredLanguageIdentifier();
    return language && language->starts_with("ru") ? endpoints_.russianManifestURL
                                                   : endpoints_.defaultManifestURL;
}

AppUpdateCheckResult AppUpdateService::checkForUpdate(std::string_view languageSelection,
                                                      std::stop_token stop) const {
    const HTTPRequest request{
        .method = "GET", .url = updateManifestURL(languageSelection), .headers = {}, .body = {}};
    const HTTPResponse response = session_->send(request, stop);
    // Status 0 is a reply without an HTTP status line; its body is read as it came.
    if (response.statusCode != 0 && (response.statusCode < 200 || response.statusCode > 299))
        throw BadServerResponseError(response.statusCode);

    AppUpdateManifest manifest;
    // The JSON library's own exceptions are rethrown as JsonDecodeError, so callers need to handle
    // one type for an unreadable manifest.
    try {
        manifest = parseJsonDocument(response.body).get<AppUpdateManifest>();
    } catch (const nlohmann::json::exception& error) {
        throw JsonDecodeError(std::string("The update manifest is not valid JSON: ") + error.what());
    }
    // Compared before the manifest is moved into the result, which would leave its version
    // unspecified here.
    const bool isNewer = compareVersion(manifest.version, currentVersion_) == std::strong_ordering::greater;
    return AppUpdateCheckResult{
        .currentVersion = currentVersion_, .manifest = std::move(manifest), .isNewer = isNewer};
}

std::vector<std::int64_t> AppUpdateService::numericVersionParts(std::string_view version) {
    std::vector<std::int64_t> parts;
    // Each turn cuts off the text up to the next dot, and without a dot the rest is the last
    // piece. "1..2b.x" gives 1, 2, 0: the empty piece vanishes, but one without leading digits
    // keeps its place as 0.
    while (!version.empty()) {
        const auto dot = version.find('.');
        const auto piece = version.substr(0, dot);
        version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
        if (!piece.empty()) parts.push_back(leadingNumber(piece));
    }
    return parts;
}

std::strong_ordering AppUpdateService::compareVersion(std::string_view a, std::string_view b) {
    const auto left = numericVersionParts(a);
    const auto right = numericVersionParts(b);
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

}  // namespace corvane
