#include "support/PulseAudioServer.hpp"

#include <unistd.h>

#include <stdexcept>

namespace corvane::test {

namespace {

bool executableInPath(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = folders.find(':', start);
        const std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && ::access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

void runOrThrow(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& environment = {}) {
    const CommandResult result = runCommand(argv, environment);
    if (result.exitStatus != 0) {
        throw std::runtime_error(argv.front() + " failed with status " + std::to_string(result.exitStatus) +
                                 ": " + result.output);
    }
}

}  // namespace

bool PulseAudioServer::available() {
    for (const char* tool : {"pulseaudio", "pactl", "paplay", "sox", "flite"}) {
        if (!executableInPath(tool)) return false;
    }
    return true;
}

PulseAudioServer::PulseAudioServer() : folder_("corvane-pulse") {
    runtimeDirectory_ = folder_.path() / "runtime";
    const std::filesystem::path home = folder_.path() / "home";
    std::filesystem::create_directories(runtimeDirectory_);
    std::filesystem::create_directories(home);
    std::filesystem::permissions(runtimeDirectory_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    socketPath_ = runtimeDirectory_ / "pulse" / "native";

    ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", runtimeDirectory_.string()},
                           {"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()}};
    options.standardOutputFile = (folder_.path() / "pulseaudio.log").string();
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--log-target=stderr", "-L", "module-null-sink sink_name=speakers", "-L",
                                 "module-null-sink sink_name=micsink", "-L", "module-native-protocol-unix"},
        options);

    environment_.set("PULSE_SERVER", "unix:" + socketPath_.string());
    const bool answered = waitUntil(
        [&] {
            return runCommand({"pactl", "info"}, clientEnvironment()).exitStatus == 0;
        },
        std::chrono::seconds(15));
    if (!answered) throw std::runtime_error("the private PulseAudio daemon did not answer");
    pactl({"set-default-sink", "speakers"});
    pactl({"set-default-source", "micsink.monitor"});
}

PulseAudioServer::~PulseAudioServer() {
    kill();
}

void PulseAudioServer::kill() {
    if (daemon_) daemon_->terminate();
    daemon_.reset();
}

std::map<std::string, std::string> PulseAudioServer::clientEnvironment() const {
    return {{"PULSE_SERVER", "unix:" + socketPath_.string()}};
}

std::string PulseAudioServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = runCommand(argv, clientEnvironment());
    if (result.exitStatus != 0) throw std::runtime_error("pactl failed: " + result.output);
    return result.output;
}

void PulseAudioServer::play(const std::string& sink, const std::filesystem::path& file) const {
    runOrThrow({"paplay", "--device=" + sink, file.string()}, clientEnvironment());
}

std::unique_ptr<ChildProcess> PulseAudioServer::startPlaying(const std::string& sink,
                                                             const std::filesystem::path& file) const {
    ChildProcess::Options options;
    options.environment = clientEnvironment();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"paplay", "--device=" + sink, file.string()}, options);
}

void PulseAudioServer::addNullSink(const std::string& name) const {
    pactl({"load-module", "module-null-sink", "sink_name=" + name});
}

void PulseAudioServer::setDefaultSink(const std::string& name) const {
    pactl({"set-default-sink", name});
}

void PulseAudioServer::makeTone(const std::filesystem::path& file, double frequency, double seconds,
                                int sampleRate, int channels, double amplitude) {
    runOrThrow({"sox", "-n", "-r", std::to_string(sampleRate), "-c", std::to_string(channels), "-e",
                "floating-point", "-b", "32", file.string(), "synth", std::to_string(seconds), "sine",
                std::to_string(frequency), "vol", std::to_string(amplitude)});
}

void PulseAudioServer::makeSpeech(const std::filesystem::path& file, const std::string& text) {
    runOrThrow({"flite", "-voice", "rms", "-t", text, "-o", file.string()});
}

}  // namespace corvane::test
