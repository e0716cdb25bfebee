#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct pa_source_info;

namespace corvane {

// Whether a source may be taken for the microphone: a sink's monitor never is, whatever the
// server offers as its default source (one without an input of its own offers a monitor). The
// permission check and the recorder both follow this, so no machine reads as able to record
// the microphone where the recorder refuses it.
bool isMicrophoneSource(const pa_source_info& source);

// What the audio server (PulseAudio, or PipeWire through pipewire-pulse) says about its
// default devices. Never starts a server of its own.
struct AudioServerDefaults {
    bool serverAnswered = false;
    std::optional<std::string> defaultSource;       // set only when that source exists and is a microphone
    std::optional<std::string> defaultSinkMonitor;  // the monitor source of the default sink
};

// One connection to the audio server, kept between questions: connecting costs the server and
// this process far more than asking (client.conf, the cookie, a shared-memory pool). A
// connection the server dropped is made anew. The connection hears of every change to the
// server's devices and defaults, so that a question while none came is answered from the last
// answer (at most `kLongestReuse` old): the application looks every few seconds while it runs.
// Not for two threads at once.
class AudioServerConnection {
  public:
    static constexpr std::chrono::seconds kLongestReuse{30};

    AudioServerConnection();
    ~AudioServerConnection();
    AudioServerConnection(const AudioServerConnection&) = delete;
    AudioServerConnection& operator=(const AudioServerConnection&) = delete;

    // A server that does not answer within `timeout` counts as not answering. With
    // `evenIfUnchanged` the server is asked even when it told of no change.
    AudioServerDefaults queryDefaults(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                      bool evenIfUnchanged = false);
    // The next question asks the server.
    void forgetAnswer();

  private:
    class Session;
    std::unique_ptr<Session> session_;
    std::optional<AudioServerDefaults> last_;
    std::chrono::steady_clock::time_point lastAskedAt_;
};

}  // namespace corvane
