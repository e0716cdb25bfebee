#pragma once
#include <memory>

#include "support/AudioServer.hpp"

namespace corvane::test {

// A private PulseAudio daemon (see AudioServer).
class PulseAudioServer : public AudioServer {
  public:
    PulseAudioServer();
    ~PulseAudioServer() override;

    static bool available();

    Kind kind() const override { return Kind::pulseAudio; }
    void kill() override;

  private:
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace corvane::test
