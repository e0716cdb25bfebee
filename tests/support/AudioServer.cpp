/*
 * Gives tests a private audio server and the means to judge what was recorded from it. AudioServer
 * prepares its own folders and socket path, and start picks PulseAudio or PipeWire; both are then
 * driven through the same pactl calls. Tests call setUpDevices first, then play files, switch
 * defaults or cut a stream off. Devices appear some time after the command that makes them, so the
 * methods that add one or change a default wait until the server reports the result. The free
 * functions measure finished WAV tracks and compare their silences with the recorder's warnings.
 */
#include "support/AudioServer.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "support/PipeWireServer.hpp"
#include "support/PulseAudioServer.hpp"

namespace corvane::test {

namespace {

// Looks through PATH as a shell would, except that an empty folder, which a shell reads as the
// current one, is skipped. An unset PATH falls back to /usr/bin:/bin.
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

// Text of whitespace alone returns early, because substr would throw for a start of npos. For "
// ab\n" the first and last kept positions are 2 and 3, which gives a length of 2.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool programsInstalled(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (!executableInPath(name)) return false;
    }
    return true;
}

// The list must hold at least the program name, which the error message takes from its front. The
// program's output goes into the message, so a failed helper explains itself in the test log.
void runOrThrow(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
    const CommandResult result = runCommand(argv, environment);
    if (result.exitStatus != 0) {
        throw std::runtime_error(argv.front() + " failed with status " + std::to_string(result.exitStatus) +
                                 ": " + result.output);
    }
}

// Checks that both tracks place the same sound at about the same time. With the microphone first
// heard at 2.0 s, the system track may begin at 1.75 s or later, and on PipeWire by 2.6 s at the
// latest. A failed ASSERT leaves only this function; the calling test goes on.
void expectFirstSoundOnOneTimeLine(const WavFileContents& system, const WavFileContents& microphone,
                                   double notBefore) {
    const double systemSeconds = firstLoudSecond(system.channel(0), system.sampleRate);
    const double microphoneSeconds = firstLoudSecond(microphone.channel(0), microphone.sampleRate);
    ASSERT_GE(systemSeconds, notBefore);
    ASSERT_GE(microphoneSeconds, notBefore);
    EXPECT_GE(systemSeconds, microphoneSeconds - 0.25) << "the system track is not stamped early";
    if (AudioServer::kindUnderTest() == AudioServer::Kind::pipeWire) {
        EXPECT_LE(systemSeconds, microphoneSeconds + 0.6) << "nor late by more than a first buffer's wait";
    }
}

// Adds up whole windows of a quarter second on the first channel, so the result is a multiple of
// 0.25 and a shorter rest at the end isn't counted: a track of 1.1 s has four windows. The
// tolerance is 5 percent, which for 440 Hz accepts anything between 418 and 462 Hz.
double secondsOfTone(const WavFileContents& track, double frequency) {
    constexpr double kWindow = 0.25;
    double seconds = 0;
    for (double from = 0; from + kWindow <= track.durationSeconds(); from += kWindow) {
        const auto window = track.channel(0, from, from + kWindow);
        // A window mostly covered by the tone: one at its edge would read as a lower frequency.
        if (rms(window) < 0.25) continue;
        if (std::abs(toneFrequency(window, track.sampleRate) - frequency) < frequency * 0.05)
            seconds += kWindow;
    }
    return seconds;
}

// Measures the first channel in steps of 10 ms and returns start and end of each stretch that
// stays quiet for at least the shortest length. With 0.12, a pause of 0.15 s is reported and one
// of 0.10 s is not.
std::vector<std::pair<double, double>> silentStretches(const WavFileContents& track, double from, double to,
                                                       double shortest) {
    constexpr double kStep = 0.01;
    std::vector<std::pair<double, double>> stretches;
    double silentFrom = -1;  // none while the track sounds
    const double end = std::min(to, track.durationSeconds());
    // The start is never below zero, which keeps -1 free as the mark for no silence. The small
    // allowance makes up for the rounding that builds up when 0.01 is added many times and could
    // otherwise drop the last step.
    for (double at = std::max(from, 0.0); at + kStep <= end + 1e-9; at += kStep) {
        const bool silent = rms(track.channel(0, at, at + kStep)) < 0.01;
        if (silent && silentFrom < 0) silentFrom = at;
        if (!silent && silentFrom >= 0) {
            if (at - silentFrom >= shortest) stretches.emplace_back(silentFrom, at);
            silentFrom = -1;
        }
    }
    // A silence that lasts to the end has no loud step to close it, so it is closed here.
    if (silentFrom >= 0 && end - silentFrom >= shortest) stretches.emplace_back(silentFrom, end);
    return stretches;
}

// Reads the gaps for one track out of the warning texts, as pairs of start and end in seconds. A
// change to the wording of those warnings has to be made here too, or gaps go unrecognized.
std::vector<std::pair<double, double>> toldGaps(const std::vector<std::string>& warnings,
                                                const std::string& track) {
    std::vector<std::pair<double, double>> gaps;
    for (const auto& warning : warnings) {
        // A gap can be told for the named track or, without a name, for all audio; both count for
        // this track.
        for (const std::string& start :
             {"recording_gap: no " + track + " audio for ", std::string("recording_gap: no audio for ")}) {
            const auto from = warning.find(" from ");
            if (!warning.starts_with(start) || from == std::string::npos) continue;
            // std::stod stops at the first character that isn't part of the number, so a unit
            // after it does no harm. The 6 skips " from "; a length of 0.5 at 3.2 gives the gap
            // 3.2 to 3.7.
            const double length = std::stod(warning.substr(start.size()));
            const double at = std::stod(warning.substr(from + 6));
            gaps.emplace_back(at, at + length);
        }
        // Audio the server lost in one place: "recording_gap: 0.3s of system audio lost by the
        // audio server at 8.7s into the recording; …".
        const std::string prefix = "recording_gap: ";
        const std::string lost = " of " + track + " audio lost by the audio server at ";
        const auto lostAt = warning.find(lost);
        if (warning.starts_with(prefix) && lostAt != std::string::npos) {
            // Here the length comes before the track name and the place after it: the example
            // above gives the gap 8.7 to 9.0.
            const double length = std::stod(warning.substr(prefix.size()));
            const double at = std::stod(warning.substr(lostAt + lost.size()));
            gaps.emplace_back(at, at + length);
        }
    }
    return gaps;
}

// Fails for each silence of the track that no warning accounts for. The reverse isn't checked: a
// warning without a matching silence passes.
void expectSilencesTold(const WavFileContents& track, const std::vector<std::string>& warnings,
                        const std::string& trackName, double from, double to) {
    // The warnings give start and length to a tenth, so the end is told to within a tenth (it
    // adds the two roundings); the track is measured in 10-ms steps, and a monitor's last
    // moments before a switch can come as zeros.
    constexpr double kStartSlack = 0.15;
    constexpr double kEndSlack = 0.15;
    // Gaps of different causes that follow each other tell one silence together.
    auto told = toldGaps(warnings, trackName);
    // Sorted by start, so that one pass can join each gap to the one before it. Gaps of 1.0 to 1.5
    // and 1.6 to 2.0 become 1.0 to 2.0, since 1.6 is within the slack after 1.5.
    std::sort(told.begin(), told.end());
    std::vector<std::pair<double, double>> joined;
    for (const auto& gap : told) {
        if (!joined.empty() && gap.first <= joined.back().second + kEndSlack) {
            // The larger end is kept, because a gap that lies inside an earlier one must not
            // shorten it.
            joined.back().second = std::max(joined.back().second, gap.second);
        } else {
            joined.push_back(gap);
        }
    }
    for (const auto& [start, end] : silentStretches(track, from, to, 0.12)) {
        // One joined gap has to cover the whole silence. A silence from 3.0 to 3.6 is covered by a
        // gap of 3.1 to 3.5, as the start may be up to 0.15 late and the end up to 0.15 early.
        const bool covered = std::any_of(joined.begin(), joined.end(), [&](const auto& gap) {
            return gap.first <= start + kStartSlack && gap.second >= end - kEndSlack;
        });
        EXPECT_TRUE(covered) << trackName << " silent from " << start << " to " << end
                             << " s untold: " << ::testing::PrintToString(warnings);
    }
}

// Unset, empty and "pulseaudio" all mean PulseAudio. An unknown value throws, so a misspelled name
// can't run the tests against the wrong server unnoticed.
AudioServer::Kind AudioServer::kindUnderTest() {
    const char* chosen = ::getenv("CORVANE_TEST_AUDIO_SERVER");
    if (chosen == nullptr || std::string(chosen).empty() || std::string(chosen) == "pulseaudio")
        return Kind::pulseAudio;
    if (std::string(chosen) == "pipewire") return Kind::pipeWire;
    throw std::invalid_argument(std::string("unknown CORVANE_TEST_AUDIO_SERVER: ") + chosen);
}

bool AudioServer::available(Kind kind) {
    return kind == Kind::pipeWire ? PipeWireServer::available() : PulseAudioServer::available();
}

std::unique_ptr<AudioServer> AudioServer::start(Kind kind) {
    if (kind == Kind::pipeWire) return std::make_unique<PipeWireServer>();
    return std::make_unique<PulseAudioServer>();
}

AudioServer::AudioServer(const std::string& folderPrefix) : folder_(folderPrefix) {
    runtimeDirectory_ = folder_.path() / "runtime";
    home_ = folder_.path() / "home";
    std::filesystem::create_directories(runtimeDirectory_);
    std::filesystem::create_directories(home_);
    // Replaces whatever the umask left, so that only the owner can enter, as a runtime directory
    // requires.
    std::filesystem::permissions(runtimeDirectory_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    socketPath_ = runtimeDirectory_ / "pulse" / "native";
    // PulseAudio clients read this variable to find their server, so they go to the private socket
    // instead of the user's own session.
    environment_.set("PULSE_SERVER", "unix:" + socketPath_.string());
}

AudioServer::~AudioServer() = default;

// The socket file alone proves little, since it can exist before the server handles requests; only
// a successful pactl info counts. Testing for the file first avoids starting pactl in vain.
void AudioServer::waitUntilAnswering() const {
    const bool answered = waitUntil(
        [&] {
            return std::filesystem::exists(socketPath_) &&
                   runCommand({"pactl", "info"}, clientEnvironment()).exitStatus == 0;
        },
        std::chrono::seconds(15));
    if (!answered) throw std::runtime_error("the private audio server did not answer");
}

// Call this before using any device. The speakers come first, because their monitor is what a
// recorder of system sound listens to.
void AudioServer::setUpDevices(Devices devices) {
    waitUntilAnswering();
    addNullSink("speakers");
    if (!waitForDevice("speakers.monitor"))
        throw std::runtime_error("the private audio server did not make its null sink");
    // A session manager may still be settling its own choice; ours must win.
    setDefaultSink("speakers");
    if (devices == Devices::all) addMicrophone();
}

// Builds a microphone without hardware: whatever is played into the sink "micsink" comes out of
// its monitor, which the source "microphone" passes on.
void AudioServer::addMicrophone() const {
    addNullSink("micsink");
    addSource("microphone", "micsink");
    setDefaultSource("microphone");
}

// The monitor must be listed before a source can be built on it, so the wait comes ahead of the
// load. Returns the module index that pactl prints, without its line feed.
std::string AudioServer::addSource(const std::string& name, const std::string& sink) const {
    if (!waitForDevice(sink + ".monitor"))
        throw std::runtime_error("the audio server did not list the monitor of " + sink);
    const std::string module = trimmed(
        pactl({"load-module", "module-remap-source", "source_name=" + name, "master=" + sink + ".monitor"}));
    if (!waitForDevice(name))
        throw std::runtime_error("the audio server did not list the new source " + name);
    return module;
}

// The space after the name keeps "mic" from matching "mic2". It also means that another argument
// must follow the name, as master= does in addSource. Returns the index in the first column, or an
// empty string when no module matches.
std::string AudioServer::moduleOfSource(const std::string& name) const {
    std::istringstream lines(pactl({"list", "short", "modules"}));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("source_name=" + name + " ") != std::string::npos)
            return line.substr(0, line.find('\t'));
    }
    return "";
}

std::map<std::string, std::string> AudioServer::clientEnvironment() const {
    return {{"PULSE_SERVER", "unix:" + socketPath_.string()}};
}

// Throws when pactl fails. The waiting methods use runCommand instead, because for them a refusal
// is a reason to try again.
std::string AudioServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = runCommand(argv, clientEnvironment());
    if (result.exitStatus != 0) throw std::runtime_error("pactl failed: " + result.output);
    return result.output;
}

// Returns only when paplay has finished with the file; startPlaying returns at once and leaves the
// running process to the caller.
void AudioServer::play(const std::string& sink, const std::filesystem::path& file) const {
    runOrThrow({"paplay", "--device=" + sink, file.string()}, clientEnvironment());
}

std::unique_ptr<ChildProcess> AudioServer::startPlaying(const std::string& sink,
                                                        const std::filesystem::path& file) const {
    ChildProcess::Options options;
    options.environment = clientEnvironment();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"paplay", "--device=" + sink, file.string()}, options);
}

std::string AudioServer::addNullSink(const std::string& name) const {
    const std::string module = trimmed(pactl({"load-module", "module-null-sink", "sink_name=" + name}));
    // The module is loaded before its sink is listed, and a busy server (or PipeWire's session
    // manager) refuses changes to a device it has not listed yet.
    if (!waitForDevice(name)) throw std::runtime_error("the audio server did not list the new sink " + name);
    return module;
}

void AudioServer::setDefaultSink(const std::string& name) const {
    setDefaultDevice("set-default-sink", "Default Sink: ", name);
}

void AudioServer::setDefaultSource(const std::string& name) const {
    setDefaultDevice("set-default-source", "Default Source: ", name);
}

void AudioServer::setDefaultDevice(const std::string& command, const std::string& infoLabel,
                                   const std::string& name) const {
    // Retried until the server reports the device as its default: right after start-up, or on a
    // loaded machine, the server or its session manager may refuse the change ("Not supported")
    // or put its own choice back a moment later.
    const auto environment = clientEnvironment();
    // Declared outside the lambda so that the error below can quote the last answer of the server.
    CommandResult last;
    const bool taken = waitUntil(
        [&] {
            last = runCommand({"pactl", command, name}, environment);
            if (last.exitStatus != 0) return false;
            const CommandResult info = runCommand({"pactl", "info"}, environment);
            // The line feed makes the name match in full: a default of "speakers2" doesn't pass
            // for "speakers".
            return info.output.find(infoLabel + name + "\n") != std::string::npos;
        },
        std::chrono::seconds(30));
    if (!taken)
        throw std::runtime_error("the audio server did not take " + name + " as its default: " + last.output);
}

namespace {

// Compares the whole second column, so a name that merely begins the same isn't taken for the
// device.
bool isSink(const AudioServer& server, const std::string& device) {
    std::istringstream lines(server.pactl({"list", "short", "sinks"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index;
        std::string name;
        if (fields >> index >> name && name == device) return true;
    }
    return false;
}

}  // namespace

// Starves a recording stream while its connection stays open. PulseAudio does it by suspending the
// device, which affects every stream on it and ignores the stream name; on PipeWire the links into
// the named stream are removed and the device name plays no part.
void AudioServer::stopFeeding(const std::string& streamName, const std::string& device) const {
    if (kind() == Kind::pulseAudio) {
        pactl({isSink(*this, device) ? "suspend-sink" : "suspend-source", device, "1"});
        return;
    }
    std::map<std::string, std::string> environment{{"PIPEWIRE_RUNTIME_DIR", runtimeDirectory_.string()},
                                                   {"XDG_RUNTIME_DIR", runtimeDirectory_.string()}};
    const CommandResult dump = runCommand({"pw-dump"}, environment);
    if (dump.exitStatus != 0) throw std::runtime_error("pw-dump failed: " + dump.output);
    const auto objects = nlohmann::json::parse(dump.output);
    std::vector<std::int64_t> nodes;
    for (const auto& object : objects) {
        // The type is tested first, so the properties are read only from nodes. Several nodes can
        // share a media name, and all of them are collected.
        if (object.value("type", "").ends_with("Node") &&
            object["info"]["props"].value("media.name", "") == streamName)
            nodes.push_back(object["id"].get<std::int64_t>());
    }
    if (nodes.empty()) throw std::runtime_error("no stream named " + streamName);
    int cut = 0;
    for (const auto& object : objects) {
        if (!object.value("type", "").ends_with("Link")) continue;
        // The input node is the receiving end of a link, so only links that feed the stream are
        // cut, not those leading out of it.
        const auto input = object["info"]["input-node-id"].get<std::int64_t>();
        if (std::find(nodes.begin(), nodes.end(), input) == nodes.end()) continue;
        runOrThrow({"pw-link", "-d", std::to_string(object["id"].get<std::int64_t>())}, environment);
        ++cut;
    }
    // With nothing cut the stream would go on as before, and the test would wait for an effect
    // that can't come.
    if (cut == 0) throw std::runtime_error("the stream " + streamName + " had no links to cut");
}

// Undoes a suspension on PulseAudio. On PipeWire it does nothing, so links cut by stopFeeding are
// not put back here.
void AudioServer::resumeDevice(const std::string& device) const {
    if (kind() != Kind::pulseAudio) return;
    pactl({isSink(*this, device) ? "suspend-sink" : "suspend-source", device, "0"});
}

// Relies on pactl printing the name of a device before its description: each "Name: " line
// switches the flag on or off for the lines after it. Sinks are searched before sources, and an
// unknown device gives an empty string.
std::string AudioServer::description(const std::string& deviceName) const {
    for (const char* list : {"sinks", "sources"}) {
        std::istringstream lines(pactl({"list", list}));
        bool inDevice = false;
        for (std::string line; std::getline(lines, line);) {
            const std::string text = trimmed(line);
            if (text.starts_with("Name: ")) inDevice = text.substr(6) == deviceName;
            if (inDevice && text.starts_with("Description:")) return trimmed(text.substr(12));
        }
    }
    return "";
}

int AudioServer::sourceSampleRate(const std::string& sourceName) const {
    // "<index>\t<name>\t<driver>\t<format> <channels>ch <rate>Hz\t<state>"
    std::istringstream lines(pactl({"list", "short", "sources"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name, driver, format, channels, rate;
        fields >> index >> name >> driver >> format >> channels >> rate;
        // std::stoi stops at the letters, so "48000Hz" gives 48000. A line with too few columns
        // leaves rate empty and is passed over; zero means that the source wasn't found.
        if (name == sourceName && rate.ends_with("Hz")) return std::stoi(rate);
    }
    return 0;
}

// Waits for a device to appear or, with present set to false, to go away, and returns false if
// that takes over 30 seconds. The tabs around the name keep "speakers" from matching
// "speakers.monitor".
bool AudioServer::waitForDevice(const std::string& deviceName, bool present) const {
    const auto environment = clientEnvironment();
    return waitUntil(
        [&] {
            const CommandResult sinks = runCommand({"pactl", "list", "short", "sinks"}, environment);
            const CommandResult sources = runCommand({"pactl", "list", "short", "sources"}, environment);
            // A failed listing counts as not yet. Its missing output would otherwise look like a
            // device that has gone.
            if (sinks.exitStatus != 0 || sources.exitStatus != 0) return false;
            const bool found =
                (sinks.output + sources.output).find("\t" + deviceName + "\t") != std::string::npos;
            return found == present;
        },
        std::chrono::seconds(30));
}

// Writes 32-bit floating-point samples, with -n standing for no input file. The amplitude is
// applied as a volume factor to a full-scale sine, so 0.5 gives peaks at half of full scale.
void AudioServer::makeTone(const std::filesystem::path& file, double frequency, double seconds,
                           int sampleRate, int channels, double amplitude) {
    runOrThrow({"sox", "-n", "-r", std::to_string(sampleRate), "-c", std::to_string(channels), "-e",
                "floating-point", "-b", "32", file.string(), "synth", std::to_string(seconds), "sine",
                std::to_string(frequency), "vol", std::to_string(amplitude)});
}

void AudioServer::makeSpeech(const std::filesystem::path& file, const std::string& text) {
    runOrThrow({"flite", "-voice", "rms", "-t", text, "-o", file.string()});
}

}  // namespace corvane::test
