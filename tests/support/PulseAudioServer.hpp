#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// A private PulseAudio daemon for integration tests: its own runtime folder and HOME, two null
// sinks, "speakers" (the default sink, so its monitor is the system audio) and "micsink"
// (whose monitor is the default source, the microphone). While it lives, this process and
// the commands run through it talk to it alone (PULSE_SERVER points at its socket).
class PulseAudioServer {
  public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Whether the daemon and its tools are installed; tests skip without them.
    static bool available();

    // Variables a client process needs to reach this server.
    std::map<std::string, std::string> clientEnvironment() const;
    // Runs pactl against this server; throws when it fails.
    std::string pactl(const std::vector<std::string>& arguments) const;
    // Plays a sound file into a sink and waits until it has been played.
    void play(const std::string& sink, const std::filesystem::path& file) const;
    // Plays a sound file into a sink in the background; the result stops it when dropped.
    std::unique_ptr<ChildProcess> startPlaying(const std::string& sink,
                                               const std::filesystem::path& file) const;
    // Adds another null sink (a headset being plugged in, say).
    void addNullSink(const std::string& name) const;
    void setDefaultSink(const std::string& name) const;
    // Ends the daemon, as a crash of the audio server would.
    void kill();

    // A sine tone made by sox: float32 WAV at the given rate and channel count.
    static void makeTone(const std::filesystem::path& file, double frequency, double seconds,
                         int sampleRate = 48000, int channels = 2, double amplitude = 0.5);
    // English speech made by flite (16 kHz mono WAV).
    static void makeSpeech(const std::filesystem::path& file, const std::string& text);

    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    TempDir folder_;
    std::filesystem::path runtimeDirectory_;
    std::filesystem::path socketPath_;
    std::unique_ptr<ChildProcess> daemon_;
    ScopedEnvironment environment_;
};

}  // namespace corvane::test
