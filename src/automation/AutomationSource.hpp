#pragma once
#include <memory>

#include "automation/AutomationEventStream.hpp"
#include "core/settings/AutomationSourceID.hpp"

namespace corvane {

// The long-running object of one source, shared by the engine and the source itself. Sources
// live in this folder, the calendar one too: their events carry calendar data, so the calendar
// folder sits below automation and never includes it.
class AutomationSource {
  public:
    virtual ~AutomationSource() = default;
    virtual AutomationSourceID id() const = 0;
    // The same stream for the life of the source; the engine's task is its one consumer.
    virtual std::shared_ptr<AutomationEventStream> events() const = 0;
    // Begins the work (a polling source starts its loop unless one runs). Never throws; the
    // engine calls it before it consumes `events`.
    virtual void start() = 0;
    // Ends the work (a polling source cancels its loop). Never throws.
    virtual void stop() = 0;
};

}  // namespace corvane
