#include "support/PipeWireServer.hpp"

#include <signal.h>

#include <fstream>
#include <stdexcept>

namespace corvane::test {

bool PipeWireServer::available() {
    return programsInstalled({"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "paplay",
                              "sox", "flite", "pw-dump", "pw-link"});
}

PipeWireServer::PipeWireServer() : AudioServer("corvane-pipewire") {
    // Without real-time scheduling (no rtkit here) short periods drop audio on a busy machine;
    // a desktop's PipeWire has real-time threads. Longer periods keep the tests' audio whole.
    const std::filesystem::path dropIns = home() / ".config" / "pipewire" / "pipewire.conf.d";
    std::filesystem::create_directories(dropIns);
    std::ofstream(dropIns / "corvane-tests.conf")
        << "context.properties = {\n    default.clock.quantum = 2048\n    default.clock.min-quantum = 1024\n"
           "    default.clock.max-quantum = 8192\n}\n";
    launch();
}

void PipeWireServer::launch(const std::function<void()>& whileAnswering, Devices devices) {
    // A restart makes a new bus while the recorder under test may be connecting: only the
    // daemons get its address.
    bus_ = std::make_unique<DBusSession>(DBusSession::Options{.setsProcessEnvironment = false});
    pipewire_ = startDaemon("pipewire");
    if (!waitUntil([&] { return std::filesystem::exists(runtimeDirectory() / "pipewire-0"); },
                   std::chrono::seconds(15)))
        throw std::runtime_error("the private pipewire did not start");
    sessionManager_ = startDaemon("wireplumber");
    pulse_ = startDaemon("pipewire-pulse");
    if (whileAnswering) {
        waitUntilAnswering();
        whileAnswering();
    }
    setUpDevices(devices);
    // pipewire-pulse makes a dummy sink whenever no other exists; the tests of a machine
    // without any output device need it gone, as on a PulseAudio server without sinks.
    pactl({"unload-module", "module-always-sink"});
}

void PipeWireServer::restart(const std::function<void()>& whileAnswering, Devices devices) {
    kill();
    launch(whileAnswering, devices);
}

void PipeWireServer::pauseSessionManager(bool paused) const {
    if (sessionManager_) ::kill(sessionManager_->pid(), paused ? SIGSTOP : SIGCONT);
}

void PipeWireServer::pauseGraph(bool paused) const {
    if (pipewire_) ::kill(pipewire_->pid(), paused ? SIGSTOP : SIGCONT);
}

PipeWireServer::~PipeWireServer() {
    kill();
}

std::unique_ptr<ChildProcess> PipeWireServer::startDaemon(const std::string& program) const {
    ChildProcess::Options options;
    options.environment = bus_->environment();
    // As root without rtkit the daemons work once both runtime variables name our folder.
    options.environment["XDG_RUNTIME_DIR"] = runtimeDirectory().string();
    options.environment["PIPEWIRE_RUNTIME_DIR"] = runtimeDirectory().string();
    options.environment["HOME"] = home().string();
    options.environment["XDG_CONFIG_HOME"] = (home() / ".config").string();
    options.environment["XDG_STATE_HOME"] = (home() / ".local" / "state").string();
    // Errors only: the warnings about running as root would bury a test's own output.
    options.environment["PIPEWIRE_DEBUG"] = "1";
    options.environment["WIREPLUMBER_DEBUG"] = "1";
    options.standardOutputFile = (folder() / (program + ".log")).string();
    return std::make_unique<ChildProcess>(std::vector<std::string>{program}, options);
}

void PipeWireServer::kill() {
    for (auto* daemon : {&pulse_, &sessionManager_, &pipewire_}) {
        if (*daemon) (*daemon)->terminate();
        daemon->reset();
    }
    bus_.reset();
}

}  // namespace corvane::test
