#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/WavFileContents.hpp"

namespace corvane::test {

// A private audio server for integration tests, answering libpulse clients on a socket in
// its own runtime folder: two null sinks, "speakers" (the default sink, so its monitor is the
// system audio) and "micsink", whose monitor feeds "microphone", a source of its own and the
// default source (a recorder never takes a sink's monitor for the microphone). While it
// lives, this process and the commands run through it talk to it alone (PULSE_SERVER points
// at its socket). Every audio test runs once per server kind; ctest chooses the kind through
// CORVANE_TEST_AUDIO_SERVER ("pulseaudio", the default, or "pipewire").
class AudioServer {
  public:
    enum class Kind { pulseAudio, pipeWire };
    // What a restarted server brings back: everything, or the speakers alone (the microphone
    // follows with `addMicrophone()`, as a USB headset found late does).
    enum class Devices { all, withoutMicrophone };

    virtual ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    static Kind kindUnderTest();
    // Whether the server and the tools the tests use are installed; tests skip without them.
    static bool available(Kind kind = kindUnderTest());
    static std::unique_ptr<AudioServer> start(Kind kind = kindUnderTest());

    virtual Kind kind() const = 0;
    // Ends the server, as a crash of the audio server would.
    virtual void kill() = 0;
    // Starts it again after `kill()` on the same socket, with the same devices and defaults,
    // as a restarted sound service comes back from its configuration: PulseAudio has them in
    // place before it answers; PipeWire answers first with a placeholder sink, as a desktop's
    // does while its session manager finds the devices, and makes them afterwards.
    // `whileAnswering` runs once it answers and before it makes devices it did not have then.
    virtual void restart(const std::function<void()>& whileAnswering = {},
                         Devices devices = Devices::all) = 0;
    // Stops or continues the server's own process (PulseAudio's daemon; PipeWire's graph), as a
    // server hung for a while: its connections stay open, and nothing answers or sounds.
    virtual void pause(bool paused) const = 0;
    // Makes "micsink" and "microphone" and takes the latter as the default source.
    void addMicrophone() const;

    // Variables a client process needs to reach this server.
    std::map<std::string, std::string> clientEnvironment() const;
    // Runs pactl against this server; throws when it fails.
    std::string pactl(const std::vector<std::string>& arguments) const;
    // Plays a sound file into a sink and waits until it has been played.
    void play(const std::string& sink, const std::filesystem::path& file) const;
    // Plays a sound file into a sink in the background; the result stops it when dropped.
    std::unique_ptr<ChildProcess> startPlaying(const std::string& sink,
                                               const std::filesystem::path& file) const;
    // Adds another null sink (a headset being plugged in, say); returns its module's index.
    std::string addNullSink(const std::string& name) const;
    // Adds a source of its own fed by a sink's monitor (a headset's microphone); returns its
    // module's index. What is played into `sink` is what the source records.
    std::string addSource(const std::string& name, const std::string& sink) const;
    // The index of the module that made a source as `addSource` does ("" when none did).
    std::string moduleOfSource(const std::string& name) const;
    void setDefaultSink(const std::string& name) const;
    void setDefaultSource(const std::string& name) const;
    // The description the server gives a sink or source ("" when it has none or is unknown).
    std::string description(const std::string& deviceName) const;
    // The rate a source delivers at (0 when unknown).
    int sourceSampleRate(const std::string& sourceName) const;
    // Has the server stop sending audio to the record stream `streamName` while it stays
    // connected: PulseAudio suspends `device` (a source, or a sink whose monitor the stream
    // records); PipeWire, where a suspended device goes on running, cuts the stream's links, as a
    // graph tool or a session manager may. A stream made later is linked as usual.
    void stopFeeding(const std::string& streamName, const std::string& device) const;
    // PulseAudio: `device` suspended by `stopFeeding` runs again (nothing to do on PipeWire).
    void resumeDevice(const std::string& device) const;
    // Waits until the named sink or source is listed (or gone, with `present` false), allowing
    // for a loaded machine.
    bool waitForDevice(const std::string& deviceName, bool present = true) const;

    // A sine tone made by sox: float32 WAV at the given rate and channel count.
    static void makeTone(const std::filesystem::path& file, double frequency, double seconds,
                         int sampleRate = 48000, int channels = 2, double amplitude = 0.5);
    // English speech made by flite (16 kHz mono WAV).
    static void makeSpeech(const std::filesystem::path& file, const std::string& text);

    const std::filesystem::path& folder() const { return folder_.path(); }

  protected:
    explicit AudioServer(const std::string& folderPrefix);

    // Waits until the server answers, then makes the devices and the defaults.
    void setUpDevices(Devices devices = Devices::all);
    // Throws when the server does not answer within a while.
    void waitUntilAnswering() const;

    const std::filesystem::path& runtimeDirectory() const { return runtimeDirectory_; }
    const std::filesystem::path& home() const { return home_; }

  private:
    void setDefaultDevice(const std::string& command, const std::string& infoLabel,
                          const std::string& name) const;

    TempDir folder_;
    std::filesystem::path runtimeDirectory_;
    std::filesystem::path home_;
    std::filesystem::path socketPath_;
    ScopedEnvironment environment_;
};

// Checks the first sound in both tracks, played into both sinks at once after the system
// capture was restarted: not before `notBefore` seconds, and never earlier in the system track
// than in the microphone's (the mark of a restart gap left out). It may come later: the capture
// takes the wait for a new stream's first buffer for silence, and servers send that buffer
// late, PipeWire by a fraction of a second on a busy machine, PulseAudio by a second or more.
void expectFirstSoundOnOneTimeLine(const WavFileContents& system, const WavFileContents& microphone,
                                   double notBefore);

// Seconds of a track (its first channel, in quarter seconds) that hold a tone of `frequency` at
// the loudness the tests play (amplitude 0.5): what shows which device a track captured when
// each sink gets a tone of its own.
double secondsOfTone(const WavFileContents& track, double frequency);

// Stretches [start, end) of at least `shortest` seconds between `from` and `to` in which a track
// (its first channel, in 10-ms steps) is silent: in a track that heard a tone throughout, the
// silence the capture put in place of audio.
std::vector<std::pair<double, double>> silentStretches(const WavFileContents& track, double from, double to,
                                                       double shortest);
// The stretches [start, end) that "recording_gap: no <track> audio for …" warnings (and those for
// both tracks, and audio the server lost in one place) tell for `track` ("system" or
// "microphone"), on the recording's time line.
std::vector<std::pair<double, double>> toldGaps(const std::vector<std::string>& warnings,
                                                const std::string& track);
// Every silence of 0.12 s or more in `track` between `from` and `to` is told by the warnings
// that cover it, as closely as the warnings' tenths of a second allow.
void expectSilencesTold(const WavFileContents& track, const std::vector<std::string>& warnings,
                        const std::string& trackName, double from, double to);

// Whether every named program is found on PATH.
bool programsInstalled(const std::vector<std::string>& names);
// Runs a command; throws with its output when it fails.
void runOrThrow(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& environment = {});

}  // namespace corvane::test
