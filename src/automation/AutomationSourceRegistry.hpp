#pragma once
#include <map>
#include <memory>
#include <vector>

#include "automation/AutomationSourceModule.hpp"

namespace corvane {

// The automation source modules the system knows, in the order their sources are built,
// started and stopped, with a lookup by source id. Immutable: `replacing` makes a new one.
class AutomationSourceRegistry {
  public:
    using Module = std::shared_ptr<const AutomationSourceModule>;

    // Keeps the given order. Each id may occur once: a repeated one is a programming error
    // (std::invalid_argument).
    explicit AutomationSourceRegistry(std::vector<Module> modules);

    // The process-wide registry, built on first use: CalDAV, local HTTP API, window observer.
    static const AutomationSourceRegistry& defaultRegistry();

    const std::vector<Module>& modules() const { return modules_; }
    const std::map<AutomationSourceID, Module>& modulesByID() const { return modulesByID_; }

    // Throw AutomationSourceError ("Missing automation source <raw id>.") when `id` has no module.
    const Module& module(AutomationSourceID id) const;
    AutomationSourceConfiguration defaultConfiguration(AutomationSourceID id) const;
    // The module's cleaned-up entry; the entry unchanged when its source has no module.
    AutomationSourceConfiguration normalize(const AutomationSourceConfiguration& configuration) const;
    // `module` in place of every module with its id, or appended when none has it.
    AutomationSourceRegistry replacing(Module module) const;

  private:
    std::vector<Module> modules_;
    std::map<AutomationSourceID, Module> modulesByID_;
};

}  // namespace corvane
