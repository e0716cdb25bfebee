#pragma once
#include <memory>

#include "automation/AutomationSource.hpp"

namespace corvane {

// The local HTTP API as an automation source. The HTTP server is run by the local API service,
// not by the engine, so this source never emits: its stream is finished from the start.
class LocalHTTPAPISource final : public AutomationSource {
  public:
    LocalHTTPAPISource();
    AutomationSourceID id() const override { return AutomationSourceID::localHTTPAPI; }
    std::shared_ptr<AutomationEventStream> events() const override { return events_; }
    void start() override {}
    void stop() override {}

  private:
    const std::shared_ptr<AutomationEventStream> events_ = std::make_shared<AutomationEventStream>();
};

}  // namespace corvane
