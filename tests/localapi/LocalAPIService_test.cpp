#include "localapi/LocalAPIService.hpp"

#include <gtest/gtest.h>

#include "automation/LocalHTTPAPISettings.hpp"
#include "localapi/LocalAPITestSupport.hpp"

using namespace corvane;
using namespace corvane::localapi;
using corvane::test::bodyOf;
using corvane::test::statusLineOf;
using corvane::test::talk;

namespace {

class ServiceTest : public ::testing::Test, protected corvane::test::LocalAPIRig {
  protected:
    void configure(bool enabled, std::int64_t port) {
        auto settings = settingsStore->load(*logging);
        auto api = localHTTPAPISettings(settings.automation);
        api.enabled = enabled;
        api.port = port;
        api.apiKeyKeychainRef = "local-api-key";
        setLocalHTTPAPISettings(settings.automation, api);
        settingsStore->save(settings);
    }

    std::string get(std::uint16_t port, const std::string& path, const std::string& headers = "") {
        return talk(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                              headers + "\r\n");
    }

    std::size_t count(const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    std::shared_ptr<LocalAPIService> service = LocalAPIService::make(settingsStore, keychain, logging);
};

TEST_F(ServiceTest, DisabledStartsNothingAndEnablingListens) {
    const auto port = corvane::test::freeLoopbackPort();
    configure(false, port);
    service->start();
    EXPECT_FALSE(service->listener().listenerPort());
    EXPECT_EQ(get(port, "/health"), "<refused>");
    EXPECT_EQ(logText(), "");

    configure(true, port);
    service->start();
    EXPECT_EQ(statusLineOf(get(port, "/health")), "HTTP/1.1 200 OK");
    EXPECT_NE(logText().find("Local API listening on http://127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos);

    configure(false, port);
    service->start();
    EXPECT_EQ(get(port, "/health"), "<refused>");
}

// A route that saves a new port, as the settings route does, before answering: the save alone
// moves the listener.
TEST_F(ServiceTest, PortChangedOverTheAPIMovesTheListenerAndTheAnswerStillArrives) {
    keychain->save("local-api-key", "k");
    const auto first = corvane::test::freeLoopbackPort();
    const auto second = corvane::test::freeLoopbackPort();
    configure(true, first);
    service->start();
    service->handlers().addRoute({"PUT", "/port", false, [&](const HTTPRequest& request) {
                                      configure(true, std::stoi(request.body));
                                      return LocalAPIHandlers::jsonResponse({{"ok", true}}, request);
                                  }});
    const auto put = [&](std::uint16_t port, std::uint16_t next) {
        const auto body = std::to_string(next);
        return talk(port, "PUT /port HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                              "\r\nX-API-Key: k\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body);
    };
    EXPECT_EQ(bodyOf(put(first, first)), R"({"ok":true})");
    EXPECT_EQ(count(logText(), "Local API listening"), 1u);

    EXPECT_EQ(bodyOf(put(first, second)), R"({"ok":true})");
    EXPECT_EQ(get(first, "/health"), "<refused>");
    EXPECT_EQ(statusLineOf(get(second, "/health")), "HTTP/1.1 200 OK");
    EXPECT_NE(logText().find("Local API listening on http://127.0.0.1:" + std::to_string(second)),
              std::string::npos);
}

TEST_F(ServiceTest, TakenPortIsLoggedOnceAndNotRetried) {
    LocalAPIListener other;
    other.start(0, nullptr, [](const HTTPRequest&) { return HTTPResponse{}; });
    const auto taken = *other.boundPort();
    configure(true, taken);
    service->start();
    service->start();
    const auto line = "Local API listener failed on 127.0.0.1:" + std::to_string(taken) + ": ";
    EXPECT_EQ(count(logText(), line), 1u) << logText();
    EXPECT_EQ(count(logText(), "[ERROR] [LocalAPI]"), 1u);
}

TEST(ServicePorts, ConfiguredPortIsClampedToTheTCPRange) {
    EXPECT_EQ(LocalAPIService::clampedPort(70000), 65535);
    EXPECT_EQ(LocalAPIService::clampedPort(-4), 0);
    EXPECT_EQ(LocalAPIService::clampedPort(47823), 47823);
}

}  // namespace
