#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// A private D-Bus session bus for the tests of one executable: its own dbus-daemon with a
// configuration of ours (no activation of the machine's services, so nothing of the
// machine's starts on it; a test may name a service folder of its own),
// a private HOME and XDG_RUNTIME_DIR, and on request an unlocked gnome-keyring holding the
// "login" collection. While it lives, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this
// process point at it (unless asked not to); the destructor stops everything and restores both.
//
// Make it once per test suite (SetUpTestSuite) rather than per test. A program that talks
// through GLib (libsecret) keeps one session connection for the life of the process, so such
// a test executable uses one session for all its tests and calls secret_service_disconnect()
// before the session ends. sd-bus clients that connect per call have no such limit.
class DBusSession {
  public:
    struct Options {
        bool unlockedKeyring = false;
        // Where the bus looks for .service files of services it may start on demand.
        std::optional<std::filesystem::path> serviceDirectory;
        // Off for a bus that only helper processes join (given `environment()`): this process's
        // environment must not change while its threads may read it, as libpulse does whenever
        // it connects.
        bool setsProcessEnvironment = true;
    };

    explicit DBusSession(Options options);
    DBusSession() : DBusSession(Options{}) {}
    ~DBusSession();
    DBusSession(const DBusSession&) = delete;
    DBusSession& operator=(const DBusSession&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& runtimeDirectory() const { return runtime_; }
    // The variables a helper process needs to join this session.
    std::map<std::string, std::string> environment() const;

    // Whether `name` has an owner on this bus.
    bool nameHasOwner(const std::string& name) const;
    // Polls until `name` is owned; false when the time ran out.
    bool waitForName(const std::string& name,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void startBus(const std::optional<std::filesystem::path>& serviceDirectory);
    void startKeyring();

    TempDir root_{"corvane-dbus"};
    std::filesystem::path home_;
    std::filesystem::path runtime_;
    std::string address_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    bool setsProcessEnvironment_;
    std::optional<std::string> savedAddress_;
    std::optional<std::string> savedRuntime_;
};

}  // namespace corvane::test
