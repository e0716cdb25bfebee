#pragma once
#include <memory>
#include <string>
#include <vector>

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
    void pause(bool paused) const override;
    void restart(const std::function<void()>& whileAnswering = {}, Devices devices = Devices::all) override;

  private:
    // Starts the daemon with the modules of `arguments` ("-L module" or "-F script").
    void launch(const std::vector<std::string>& arguments);

    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace corvane::test
