/*
 * Starts a dbus-daemon, and on request a gnome-keyring-daemon, as child processes whose files live
 * under one temporary root. The constructor makes the folders, starts the bus, reads back the
 * address it printed, and only then changes this process's environment and starts the keyring,
 * because both need that address. `environment()` is the one source of variables for the child
 * processes, so they share the same home, runtime folder and bus. Readiness is found by polling: a
 * file for the address, a control path for the keyring, a bus call for an owned name.
 */
#include "support/DBusSession.hpp"

#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::test {
namespace fs = std::filesystem;
namespace {

// A variable set to an empty text and one that is not set stay distinct here, so `restore` can
// bring back either state.
std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Without a service folder the file names none, which leaves the daemon nothing to start on
// demand.
std::string busConfiguration(const fs::path& socket, const std::optional<fs::path>& serviceDirectory) {
    std::ostringstream config;
    config << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
           << socket.string() << R"(</listen>
  <auth>EXTERNAL</auth>
)";
    if (serviceDirectory) config << "  <servicedir>" << serviceDirectory->string() << "</servicedir>\n";
    // The daemon refuses ownership of names unless a policy allows it, so without the `own` rule
    // no service could claim its name.
    config << R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return config.str();
}

// A file that is missing reads as empty text, so a poll can call this before the daemon has
// written anything.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// `root_` is declared ahead of `home_` and `runtime_`, so it is already constructed when their
// paths are built from it.
DBusSession::DBusSession(Options options)
    : home_(root_ / "home"),
      runtime_(root_ / "runtime"),
      setsProcessEnvironment_(options.setsProcessEnvironment) {
    fs::create_directories(home_ / ".local" / "share");
    fs::create_directories(home_ / ".config");
    fs::create_directories(runtime_);
    // The XDG rules ask for a runtime folder that only its owner can enter (mode 0700).
    fs::permissions(runtime_, fs::perms::owner_all);
    startBus(options.serviceDirectory);
    if (setsProcessEnvironment_) {
        // Both old values must be taken before the calls below overwrite them; the destructor has
        // no other record of them.
        savedAddress_ = variable("DBUS_SESSION_BUS_ADDRESS");
        savedRuntime_ = variable("XDG_RUNTIME_DIR");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    if (options.unlockedKeyring) startKeyring();
}

DBusSession::~DBusSession() {
    // The keyring is a client of the bus, so it goes first.
    keyring_.reset();
    bus_.reset();
    if (!setsProcessEnvironment_) return;
    restore("DBUS_SESSION_BUS_ADDRESS", savedAddress_);
    restore("XDG_RUNTIME_DIR", savedRuntime_);
}

std::map<std::string, std::string> DBusSession::environment() const {
    // HOME and the XDG data and config folders reach helpers only through this map; the
    // constructor does not set them in this process.
    return {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()}};
}

void DBusSession::startBus(const std::optional<fs::path>& serviceDirectory) {
    const fs::path config = root_ / "session.conf";
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before the daemon opens it.
    std::ofstream(config) << busConfiguration(runtime_ / "bus", serviceDirectory);
    const fs::path addressFile = root_ / "bus.address";
    // `--nofork` keeps the daemon as our direct child, so `running()` speaks of the daemon itself.
    // Its address goes to descriptor 1, which is redirected to the file.
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                 "--print-address=1"},
        ChildProcess::Options{
            .environment = environment(), .standardOutputFile = addressFile.string(), .standardInput = {}});
    std::string printed;
    // A line feed means the whole address has been written. An early exit ends the wait too, which
    // is why the text is checked again below.
    const bool ready = waitUntil([&] {
        printed = readFile(addressFile);
        return printed.find('\n') != std::string::npos || !bus_->running();
    });
    if (!ready || printed.find('\n') == std::string::npos)
        throw std::runtime_error("dbus-daemon did not start");
    address_ = printed.substr(0, printed.find('\n'));
}

void DBusSession::startKeyring() {
    // With --login the daemon reads the password from standard input and creates and unlocks
    // the "login" collection; --start then brings up its Secret Service on the bus.
    keyring_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--login", "--components=secrets"},
        ChildProcess::Options{.environment = environment(),
                              .standardOutputFile = (root_ / "keyring.out").string(),
                              .standardInput = "corvane-test"});
    // The second run below reaches the running daemon through this control path in
    // XDG_RUNTIME_DIR, so it has to exist first.
    if (!waitUntil([&] { return fs::exists(runtime_ / "keyring" / "control") || !keyring_->running(); }))
        throw std::runtime_error("gnome-keyring-daemon did not start");
    const auto started =
        runCommand({"gnome-keyring-daemon", "--start", "--components=secrets"}, environment());
    if (started.exitStatus != 0) throw std::runtime_error("gnome-keyring-daemon --start failed");
    if (!waitForName("org.freedesktop.secrets"))
        throw std::runtime_error("the Secret Service did not appear");
}

// Opens a fresh connection to `address_` for each call, so it works even when this process's
// environment points elsewhere. A failure at any step counts as "not owned", and `waitForName`
// simply tries again.
bool DBusSession::nameHasOwner(const std::string& name) const {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return false;
    // Takes over the connection, so each return below also closes it.
    std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)> bus(raw, &sd_bus_flush_close_unref);
    // Being a bus client makes sd-bus send the Hello call on start, which a bus daemon demands
    // before other messages.
    if (sd_bus_set_address(bus.get(), address_.c_str()) < 0 || sd_bus_set_bus_client(bus.get(), 1) < 0 ||
        sd_bus_start(bus.get()) < 0)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r =
        sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name.c_str());
    sd_bus_error_free(&error);
    // sd-bus stores a "b" value into an int, so a bool here would be written past its end.
    int owned = 0;
    if (r >= 0) sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    return owned != 0;
}

bool DBusSession::waitForName(const std::string& name, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return nameHasOwner(name); }, timeout);
}

}  // namespace corvane::test
