/*
 * Drives the update check without a network: a fake transport hands out queued replies and records
 * the requests, so a test can look at both the result and what was sent. A check picks the
 * manifest address from the language setting, fetches it, rejects a bad status, decodes the JSON
 * and compares the published version with the running one. The manifest tests skip the service and
 * convert JSON directly, covering strict reading first and then the narrower rule for which
 * addresses are offered to the user.
 */
#include "core/updates/AppUpdateService.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "BuildInfo.hpp"
#include "core/common/JsonRead.hpp"
#include "support/FakeHTTPTransport.hpp"

namespace corvane {
namespace {

// The "extra" key is one the manifest type does not know. Reading has to tolerate it, and writing
// the manifest back drops it.
constexpr const char* kManifest =
    R"({"version":"1.4.0","build":"140","downloadURL":"https://corvane.app/Corvane-1.4.0.tar.gz",)"
    R"("releaseNotesURL":"https://corvane.app/notes/1.4.0","extra":[1]})";

// The two addresses differ in host, so the recorded request URL alone tells which one was picked.
AppUpdateEndpoints endpoints() {
    return {.defaultManifestURL = "https://a.example/version.json",
            .russianManifestURL = "https://ru.example/version.json"};
}

TEST(AppUpdateService, ComparesVersionsNumericallyPieceByPiece) {
    using std::strong_ordering;
    // A piece between dots counts by its leading digits: "2a" gives 2, while "v2" has none and
    // gives 0. Empty pieces are dropped, and the shorter list is padded with zeros, so "1.2"
    // equals "1.2.0" and "" equals "0.0". A number too large for 64 bits also reads as 0, which is
    // why 1.99999999999999999999 equals 1.0.
    const struct {
        const char* a;
        const char* b;
        strong_ordering expected;
    } cases[] = {
        {"1.10", "1.9", strong_ordering::greater},
        {"1.2", "1.2.0", strong_ordering::equal},
        {"2.0-beta", "2.0", strong_ordering::equal},
        {"v2.1", "0.1", strong_ordering::equal},
        {"", "0.0", strong_ordering::equal},
        {"", "", strong_ordering::equal},
        {"1..3", "1.3", strong_ordering::equal},
        {"1.2.3", "1.2.4", strong_ordering::less},
        {"0.0.1", "0.0.0", strong_ordering::greater},
        {"1.99999999999999999999", "1.0", strong_ordering::equal},
        {"10.0", "9.99.99", strong_ordering::greater},
        {"1.2a.3", "1.2.3", strong_ordering::equal},
        // A run of number characters that mixes in another script reads as 0.
        {"1.2\u00b2", "1.0", strong_ordering::equal},
        {"1.\u0662", "1", strong_ordering::equal},
        {"1.2\u0663", "1.1", strong_ordering::less},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(AppUpdateService::compareVersion(c.a, c.b) == c.expected) << c.a << " vs " << c.b;
    // Checks the split itself, since comparing alone cannot tell a dropped piece from a trailing
    // zero: "1..3." loses both its middle and its last empty piece.
    EXPECT_EQ(AppUpdateService::numericVersionParts("v2.1"), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(AppUpdateService::numericVersionParts("1..3."), (std::vector<std::int64_t>{1, 3}));
}

TEST(AppUpdateService, ReportsWhetherTheManifestIsNewerThanTheRunningVersion) {
    // A suffix does not order versions: "1.4.0-rc1" reads as 1, 4, 0, so it is not newer than a
    // running 1.4.0, and equal versions do not count as an update.
    const struct {
        const char* running;
        const char* published;
        bool isNewer;
    } cases[] = {
        {"1.3.9", "1.4.0", true},      {"1.4.0", "1.4.0", false}, {"1.4", "1.4.0", false},
        {"1.4.0", "1.4.0-rc1", false}, {"1.5", "1.4.9", false},   {"0.0.0", "0.0.1", true},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<test::FakeHTTPTransport>();
        // The version is spliced into the JSON text unescaped, so the table may only hold strings
        // without quotes or backslashes.
        transport->enqueue(
            200, std::string(R"({"version":")") + c.published + R"(","downloadURL":"https://x.example/d"})");
        const AppUpdateService service(endpoints(), transport, c.running);
        const auto result = service.checkForUpdate("en");
        EXPECT_EQ(result.currentVersion, c.running);
        EXPECT_EQ(result.manifest.version, c.published);
        EXPECT_EQ(result.isNewer, c.isNewer) << c.running << " -> " << c.published;
    }
    EXPECT_EQ(AppUpdateService().currentAppVersion(), build::kVersion)
        << "the running version comes from the build";
}

TEST(AppUpdateService, PicksTheManifestAddressByLanguage) {
    // An explicit "ru" or "en" wins over the process language. Other selections, "system" as well
    // as the unlisted "fr", fall back to LANGUAGE, where a lowercase "ru" prefix picks the Russian
    // address.
    const struct {
        const char* selection;
        const char* language;  // LANGUAGE of the process, or none
        const char* expected;
    } cases[] = {
        {"ru", "en_US", "https://ru.example/version.json"},
        {"en", "ru_RU", "https://a.example/version.json"},
        {"system", "ru_RU", "https://ru.example/version.json"},
        {"system", "en_US", "https://a.example/version.json"},
        {"system", "RU", "https://a.example/version.json"},  // the prefix test is case-sensitive
        {"system", nullptr, "https://a.example/version.json"},
        {"fr", "ru", "https://ru.example/version.json"},
    };
    // Clears the other locale variables inherited from the host, leaving LANGUAGE as the only one
    // of the four that can differ between rows. The environment belongs to the whole process, so
    // these stay unset for later tests too.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    for (const auto& c : cases) {
        if (c.language)
            ::setenv("LANGUAGE", c.language, 1);
        else
            ::unsetenv("LANGUAGE");
        auto transport = std::make_shared<test::FakeHTTPTransport>();
        transport->enqueue(200, kManifest);
        AppUpdateService(endpoints(), transport, "1.0").checkForUpdate(c.selection);
        // Has to be an ASSERT, because the lines below index the first request and would read past
        // the end if none was sent.
        ASSERT_EQ(transport->requests().size(), 1u);
        EXPECT_EQ(transport->requests()[0].method, "GET");
        EXPECT_TRUE(transport->requests()[0].headers.empty());
        EXPECT_EQ(transport->requests()[0].url, c.expected)
            << c.selection << " " << (c.language ? c.language : "-");
    }
    ::unsetenv("LANGUAGE");
    // A default-constructed service carries the production addresses. Only the address is asked
    // for here, so no request is made.
    EXPECT_EQ(AppUpdateService().updateManifestURL("en"), "https://corvane.app/version.json");
    EXPECT_EQ(AppUpdateService().updateManifestURL("ru"), "https://ru.corvane.app/version.json");
}

TEST(AppUpdateService, FailsOnBadStatusTransportErrorsAndUnreadableManifests) {
    // The body is a valid manifest, leaving the status as the only possible cause of failure. A
    // 301 that reaches the service is an error like the others, because following redirects is
    // left to the transport.
    for (const int status : {404, 500, 301}) {
        auto transport = std::make_shared<test::FakeHTTPTransport>();
        transport->enqueue(status, kManifest);
        // EXPECT_THROW would check only the type. Catching by hand gives access to the status
        // code, and ADD_FAILURE covers the case where nothing is thrown.
        try {
            AppUpdateService(endpoints(), transport, "1.0").checkForUpdate("en");
            ADD_FAILURE() << status;
        } catch (const BadServerResponseError& error) {
            EXPECT_EQ(error.statusCode(), status);
        }
    }
    // One service makes both calls, taking the queued outcomes in order: the transport's own
    // exception passes through with its type intact, and the next call still works far enough to
    // reject a body that is not JSON.
    auto transport = std::make_shared<test::FakeHTTPTransport>();
    transport->enqueue(HTTPTransportError(HTTPTransportError::Reason::cannotConnect, "refused"));
    transport->enqueue(200, "<html>");
    const AppUpdateService service(endpoints(), transport, "1.0");
    EXPECT_THROW(service.checkForUpdate("en"), HTTPTransportError);
    EXPECT_THROW(service.checkForUpdate("en"), JsonDecodeError);
}

TEST(AppUpdateManifest, ReadsRequiredAndOptionalFieldsStrictly) {
    // Null counts as absent, which is fine for the optional build and releaseNotesURL but not for
    // version. An optional field that is present still has to be right: a numeric build or a
    // malformed notes address makes the whole manifest unreadable.
    const struct {
        const char* json;
        bool readable;
    } cases[] = {
        {kManifest, true},
        {R"({"version":"2","downloadURL":"https://x.example/d"})", true},
        {R"({"version":"2","downloadURL":"https://x.example/d","build":null,"releaseNotesURL":null})", true},
        {R"({"version":"2"})", false},
        {R"({"downloadURL":"https://x.example/d"})", false},
        {R"({"version":2,"downloadURL":"https://x.example/d"})", false},
        {R"({"version":"2","downloadURL":"https://x.example/d","build":140})", false},
        {R"({"version":"2","downloadURL":""})", false},
        {R"({"version":"2","downloadURL":"https://x.example/a file"})", false},
        {R"({"version":"2","downloadURL":"https://x.example/d","releaseNotesURL":"not a url"})", false},
        {R"({"version":null,"downloadURL":"https://x.example/d"})", false},
        {R"(["version"])", false},
    };
    for (const auto& c : cases) {
        // The text is parsed outside the expectations, so a JsonDecodeError below can only come
        // from reading the fields.
        const auto j = nlohmann::json::parse(c.json);
        if (c.readable)
            EXPECT_NO_THROW(j.get<AppUpdateManifest>()) << c.json;
        else
            EXPECT_THROW(j.get<AppUpdateManifest>(), JsonDecodeError) << c.json;
    }

    // The round trip must give back exactly two keys; writing absent fields as null would break
    // the equality.
    const auto minimal = nlohmann::json::parse(R"({"version":"2","downloadURL":"https://x.example/d"})");
    EXPECT_EQ(nlohmann::json(minimal.get<AppUpdateManifest>()), minimal) << "absent optional fields stay out";
    const auto full = nlohmann::json::parse(kManifest).get<AppUpdateManifest>();
    EXPECT_EQ(full.build, "140");
    // Five keys go in and four come out, as the unknown one is not kept.
    EXPECT_EQ(nlohmann::json(full).size(), 4u);
}

TEST(AppUpdateManifest, OffersOnlyHTTPSAddresses) {
    // Every address here must pass manifest decoding, which accepts more than is offered. The
    // scheme is matched without regard to case, and https alone is not enough:
    // "https:relative/path" names no host and is held back.
    const struct {
        const char* url;
        bool offered;
    } cases[] = {
        {"https://corvane.app/dl/1.4.tar.gz", true},
        {"HTTPS://corvane.app/dl", true},
        {"http://corvane.app/dl/1.4.tar.gz", false},
        {"ftp://corvane.app/dl", false},
        {"javascript:alert(1)", false},
        {"https:relative/path", false},
        {"/dl/1.4.tar.gz", false},
    };
    for (const auto& c : cases) {
        const auto manifest =
            nlohmann::json{{"version", "2"}, {"downloadURL", c.url}, {"releaseNotesURL", c.url}}
                .get<AppUpdateManifest>();
        EXPECT_EQ(manifest.offeredDownloadURL().has_value(), c.offered) << c.url;
        EXPECT_EQ(manifest.offeredReleaseNotesURL().has_value(), c.offered) << c.url;
        EXPECT_EQ(manifest.downloadURL, c.url) << "the manifest itself keeps what was published";
    }
    // With no notes address in the manifest the accessor returns an empty optional and does not
    // throw.
    const auto noNotes =
        nlohmann::json{{"version", "2"}, {"downloadURL", "https://x.example/d"}}.get<AppUpdateManifest>();
    EXPECT_FALSE(noNotes.offeredReleaseNotesURL());
}

}  // namespace
}  // namespace corvane
