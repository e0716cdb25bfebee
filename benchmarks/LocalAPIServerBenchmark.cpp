// The local API under load, next to a peer on the same socket layer. "api PORT" serves the
// real request handling (log line, Host check, key check, route, JSON answer); "fixed PORT"
// answers every request with the same 200 and nothing else. Runs until stdin closes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "localapi/LocalAPIListener.hpp"

using namespace corvane;
using namespace corvane::localapi;

namespace {

class FixedSettingsStore final : public AppSettingsStoreProtocol {
  public:
    FixedSettingsStore() {
        auto api = localHTTPAPISettings(settings_.automation);
        api.enabled = true;
        api.apiKeyKeychainRef = "local-api-key";
        setLocalHTTPAPISettings(settings_.automation, api);
    }
    AppSettings load(LoggingService&) override { return settings_; }
    void save(const AppSettings&) override {}

  private:
    AppSettings settings_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "api") != 0 && std::strcmp(argv[1], "fixed") != 0)) {
        std::fprintf(stderr, "usage: %s api|fixed PORT\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
    LocalAPIListener listener;
    std::shared_ptr<LocalAPIHandlers> handlers;
    if (std::strcmp(argv[1], "api") == 0) {
        const auto logs =
            std::filesystem::temp_directory_path() / ("corvane-bench-logs-" + std::to_string(port));
        auto keychain = std::make_shared<InMemorySecretStore>();
        keychain->save("local-api-key", "bench-key");
        handlers = std::make_shared<LocalAPIHandlers>(std::make_shared<FixedSettingsStore>(), keychain,
                                                      std::make_shared<LoggingService>(logs));
        handlers->addRoute(
            {"GET", "/bench/items", false, [](const HTTPRequest& request) {
                 nlohmann::json items = nlohmann::json::array();
                 for (int i = 0; i < 20; ++i)
                     items.push_back({{"id", "job-" + std::to_string(i)}, {"status", "completed"}});
                 return LocalAPIHandlers::jsonResponse({{"items", items}, {"nextCursor", nullptr}}, request);
             }});
        listener.start(port, nullptr,
                       [handlers](const HTTPRequest& request) { return handlers->handle(request); });
    } else {
        listener.start(port, nullptr, [](const HTTPRequest&) {
            return HTTPResponse{200, {{"Content-Length", "2"}, {"Connection", "close"}}, "{}"};
        });
    }
    if (!listener.boundPort()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("listening %u\n", *listener.boundPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
