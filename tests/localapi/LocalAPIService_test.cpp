#include "localapi/LocalAPIService.hpp"

#include <gtest/gtest.h>

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "support/TempDir.hpp"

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

namespace {

// The settings file reading again after a time it could not moves the listener onto the settings
// it holds: whether the service's own start is the read that finds it (which must not wait on
// itself) or another service's read is.
TEST(LocalAPIServiceSettingsFile, AFileReadableAgainMovesTheListenerOntoItsSettings) {
    corvane::test::TempDir root{"local-api-settings-file"};
    auto store = std::make_shared<AppSettingsStore>(root.path());
    auto logging = std::make_shared<LoggingService>(root.path() / "logs");
    auto keychain = std::make_shared<InMemorySecretStore>();
    store->save(AppSettings::defaultSettings());
    auto service = LocalAPIService::make(store, keychain, logging);
    service->start();
    ASSERT_FALSE(service->listener().listenerPort());

    const auto file = store->settingsFileURL();
    const auto aside = file.parent_path() / "settings.aside";
    for (const bool ownStart : {true, false}) {
        SCOPED_TRACE(ownStart ? "found by its own start" : "found by another read");
        std::filesystem::rename(file, aside);
        std::filesystem::create_directory(file);
        store->load(*logging);
        ASSERT_TRUE(store->readProblem());
        AppSettings enabled = AppSettings::defaultSettings();
        auto api = localHTTPAPISettings(enabled.automation);
        api.enabled = true;
        api.port = corvane::test::freeLoopbackPort();
        setLocalHTTPAPISettings(enabled.automation, api);
        writeFileAtomically(aside, AppSettingsStore::encode(enabled));
        std::filesystem::remove(file);
        std::filesystem::rename(aside, file);
        if (ownStart)
            service->start();
        else
            store->load(*logging);
        EXPECT_FALSE(store->readProblem());
        EXPECT_EQ(service->listener().listenerPort(), static_cast<std::uint16_t>(api.port));
        const auto port = static_cast<std::uint16_t>(api.port);
        EXPECT_EQ(statusLineOf(talk(
                      port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n")),
                  "HTTP/1.1 200 OK");
    }
}

}  // namespace
