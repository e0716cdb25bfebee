#pragma once
#include <memory>

#include "support/AudioServer.hpp"
#include "support/DBusSession.hpp"

namespace corvane::test {

// A private PipeWire (see AudioServer): pipewire, its session manager wireplumber and
// pipewire-pulse, which answers libpulse clients, on a session bus of their own.
class PipeWireServer : public AudioServer {
  public:
    PipeWireServer();
    ~PipeWireServer() override;

    static bool available();

    Kind kind() const override { return Kind::pipeWire; }
    void kill() override;
    // As a restarted session comes back: pipewire-pulse answers with its placeholder sink,
    // and the devices and defaults appear afterwards.
    void restart(const std::function<void()>& whileAnswering = {}, Devices devices = Devices::all) override;
    // Stops or continues the session manager, as one busy finding devices answers nobody: the
    // server then makes no new stream until it goes on.
    void pauseSessionManager(bool paused) const;
    // Stops or continues the graph's daemon, as a stall of the whole server: no stream gets
    // audio meanwhile, and none of what it missed comes afterwards.
    void pauseGraph(bool paused) const;

  private:
    void launch(const std::function<void()>& whileAnswering = {}, Devices devices = Devices::all);
    std::unique_ptr<ChildProcess> startDaemon(const std::string& program) const;

    std::unique_ptr<DBusSession> bus_;
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> sessionManager_;
    std::unique_ptr<ChildProcess> pulse_;
};

}  // namespace corvane::test
