#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/permissions/PermissionPlatform.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// A client that speaks raw bytes to 127.0.0.1: each piece is sent on its own (with a pause
// between), then optionally the sending side is closed, then everything is read until the
// server closes or `wait` passes.
struct RawExchange {
    std::vector<std::string> pieces;
    bool closeSending = false;
    std::chrono::milliseconds wait{5000};
};

inline int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string readUntilClosed(int fd, std::chrono::milliseconds wait) {
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + wait;
    char chunk[8192];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        const auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    return answer;
}

inline std::string talk(std::uint16_t port, const RawExchange& raw) {
    const int fd = connectLoopback(port);
    if (fd < 0) return "<refused>";
    for (std::size_t i = 0; i < raw.pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::send(fd, raw.pieces[i].data(), raw.pieces[i].size(), MSG_NOSIGNAL);
    }
    if (raw.closeSending) ::shutdown(fd, SHUT_WR);
    auto answer = readUntilClosed(fd, raw.wait);
    ::close(fd);
    return answer;
}

inline std::string talk(std::uint16_t port, const std::string& request) {
    return talk(port, RawExchange{{request}, false, std::chrono::milliseconds(5000)});
}

// The body of an answer (after the blank line), and its status line.
inline std::string bodyOf(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}
inline std::string statusLineOf(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// A port that was free a moment ago.
inline std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The recording tests' settings store serves here as well.
using InMemoryAppSettingsStore = InMemorySettingsStore;

// What the handlers and the service stand on: settings and a keychain in memory, and a logger
// writing app.log into a folder of the test's own.
struct LocalAPIRig {
    // All the logger wrote so far.
    std::string logText() const {
        std::ifstream in(logs.path() / "app.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir logs;
    std::shared_ptr<InMemoryAppSettingsStore> settingsStore = std::make_shared<InMemoryAppSettingsStore>();
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<LoggingService> logging = std::make_shared<LoggingService>(logs.path());
};

// Settings whose local API key reference names `key` in the secret store; with a port, the API is
// on there.
inline void storeAPIKey(AppSettingsStoreProtocol& settingsStore, SecretStoreProtocol& keychain,
                        const std::string& key, std::optional<std::uint16_t> enabledOnPort = std::nullopt) {
    AppSettings settings;
    auto api = localHTTPAPISettings(settings.automation);
    api.apiKeyKeychainRef = "local-api-key";
    if (enabledOnPort) {
        api.enabled = true;
        api.port = *enabledOnPort;
    }
    setLocalHTTPAPISettings(settings.automation, api);
    settingsStore.save(settings);
    keychain.save("local-api-key", key);
}

// One request with the API key (when given) and a body, as a client of the API sends it.
inline std::string apiRequest(std::uint16_t port, const std::string& method, const std::string& target,
                              const std::string& apiKey, const std::string& body = "") {
    return talk(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n" + (apiKey.empty() ? std::string() : "X-API-Key: " + apiKey + "\r\n") +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The system's permission answers as the test sets them, with the notification prompts counted.
class ScriptedPermissionPlatform final : public PermissionPlatform {
  public:
    int captureDeviceAuthorizationStatus() override { return microphone; }
    bool requestCaptureDeviceAccess() override { return microphone == captureAuthorized; }
    bool preflightScreenCaptureAccess() override { return screenRecording; }
    bool requestScreenCaptureAccess() override { return screenRecording; }
    int notificationAuthorizationStatus() override { return notifications; }
    bool requestNotificationAuthorization() override {
        ++notificationRequests;
        return true;
    }

    std::atomic<int> microphone = captureAuthorized;
    std::atomic<bool> screenRecording = true;
    std::atomic<int> notifications = notificationsNotDetermined;
    std::atomic<int> notificationRequests = 0;
};

inline const std::string kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\nContent-Type: "
    "application/json\r\n\r\n";

}  // namespace corvane::test
