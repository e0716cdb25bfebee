/*
 * Runs a pulseaudio daemon as a child process whose runtime, home and configuration folders belong
 * to the fixture. Both the constructor and restart start it through launch, but the constructor
 * opens the socket first and then calls setUpDevices, while restart has the daemon load its
 * devices from a script. kill empties daemon_, after which pause and a second kill do nothing.
 */
#include "support/PulseAudioServer.hpp"

#include <signal.h>

#include <fstream>

namespace corvane::test {

bool PulseAudioServer::available() {
    return programsInstalled({"pulseaudio", "pactl", "paplay", "sox", "flite"});
}

PulseAudioServer::PulseAudioServer() : AudioServer("corvane-pulse") {
    launch({"-L", "module-native-protocol-unix"});
    setUpDevices();
}

void PulseAudioServer::restart(const std::function<void()>& whileAnswering, Devices devices) {
    kill();
    // The devices and defaults first, the socket last, as a server's own configuration does.
    const auto script = folder() / "restart.pa";
    std::ofstream file(script);
    file << "load-module module-null-sink sink_name=speakers\nset-default-sink speakers\n";
    if (devices == Devices::all)
        file << "load-module module-null-sink sink_name=micsink\n"
                "load-module module-remap-source source_name=microphone master=micsink.monitor\n"
                "set-default-source microphone\n";
    file << "load-module module-native-protocol-unix\n";
    // Closing writes out the buffered text, so the script is complete before the daemon opens it.
    file.close();
    launch({"-F", script.string()});
    waitUntilAnswering();
    if (whileAnswering) whileAnswering();
}

void PulseAudioServer::launch(const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", runtimeDirectory().string()},
                           {"HOME", home().string()},
                           {"XDG_CONFIG_HOME", (home() / ".config").string()}};
    options.standardOutputFile = (folder() / "pulseaudio.log").string();
    // With -n the daemon skips its default startup script and loads just the modules in
    // `arguments`. It stays in the foreground so that daemon_ holds the server's own pid, which
    // pause signals.
    std::vector<std::string> argv{"pulseaudio",          "-n",
                                  "--daemonize=no",      "--exit-idle-time=-1",
                                  "--log-target=stderr", "--log-level=error"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    daemon_ = std::make_unique<ChildProcess>(argv, options);
}

PulseAudioServer::~PulseAudioServer() {
    kill();
}

void PulseAudioServer::pause(bool paused) const {
    // A stopped process keeps its sockets open, so clients meet a server that hangs, not one that
    // has gone.
    if (daemon_) ::kill(daemon_->pid(), paused ? SIGSTOP : SIGCONT);
}

void PulseAudioServer::kill() {
    if (daemon_) daemon_->terminate();
    daemon_.reset();
}

}  // namespace corvane::test
