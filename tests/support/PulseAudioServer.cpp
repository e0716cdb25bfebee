#include "support/PulseAudioServer.hpp"

namespace corvane::test {

bool PulseAudioServer::available() {
    return programsInstalled({"pulseaudio", "pactl", "paplay", "sox", "flite"});
}

PulseAudioServer::PulseAudioServer() : AudioServer("corvane-pulse") {
    ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", runtimeDirectory().string()},
                           {"HOME", home().string()},
                           {"XDG_CONFIG_HOME", (home() / ".config").string()}};
    options.standardOutputFile = (folder() / "pulseaudio.log").string();
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--log-target=stderr", "--log-level=error", "-L",
                                 "module-native-protocol-unix"},
        options);
    setUpDevices();
}

PulseAudioServer::~PulseAudioServer() {
    kill();
}

void PulseAudioServer::kill() {
    if (daemon_) daemon_->terminate();
    daemon_.reset();
}

}  // namespace corvane::test
