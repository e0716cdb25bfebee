// The update check over the curl transport against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include "core/networking/CurlHTTPTransport.hpp"
#include "core/updates/AppUpdateService.hpp"
#include "support/LoopbackHTTPServer.hpp"

namespace corvane {
namespace {

using Reply = test::LoopbackHTTPServer::Reply;

// The transport is the real one here, so the redirect is followed below the service: a single
// checkForUpdate call produces two recorded requests, and the service only sees the final 200.
TEST(AppUpdateServiceLoopback, FetchesTheManifestWithAPlainGetFollowingRedirects) {
    test::LoopbackHTTPServer server;
    // Replies go out in the order they were queued, so the redirect has to come before the JSON
    // that its target serves.
    server.enqueue(Reply::redirect(302, server.url("/current/version.json")));
    server.enqueue(Reply::json(200, R"({"version":"9.0","downloadURL":"https://corvane.app/d"})"));
    const AppUpdateService service({.defaultManifestURL = server.url("/version.json"),
                                    .russianManifestURL = server.url("/ru/version.json")},
                                   std::make_shared<CurlHTTPTransport>(), "1.0");

    const auto result = service.checkForUpdate("en");
    EXPECT_TRUE(result.isNewer);
    EXPECT_EQ(result.manifest.offeredDownloadURL(), "https://corvane.app/d");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/version.json");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[1].path, "/current/version.json");

    // The body "{}" lacks the required fields, so getting BadServerResponseError and not a decode
    // error shows that the status is checked before the body is read.
    server.enqueue(Reply::json(500, "{}"));
    EXPECT_THROW(service.checkForUpdate("ru"), BadServerResponseError);
    EXPECT_EQ(server.requests().back().path, "/ru/version.json");
}

}  // namespace
}  // namespace corvane
