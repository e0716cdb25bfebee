/*
 * Holds each module twice, in a vector that keeps the order and in a map for lookup by id, both
 * filled by the constructor. Exchanging a module edits a copy of the vector and runs the
 * constructor again, so the new map always matches the new order.
 */
#include "automation/AutomationSourceRegistry.hpp"

#include <stdexcept>
#include <string>

#include "automation/AutomationSourceError.hpp"
#include "automation/CalDAVModule.hpp"
#include "automation/LocalHTTPAPIModule.hpp"
#include "automation/windowobserver/WindowObserverModule.hpp"
#include "calendar/CalDAVCalendarService.hpp"

namespace corvane {

AutomationSourceRegistry::AutomationSourceRegistry(std::vector<Module> modules)
    : modules_(std::move(modules)) {
    for (const auto& module : modules_) {
        // emplace reports false when the id is already taken, so a second module for "caldav" ends
        // the construction here.
        if (!modulesByID_.emplace(module->id(), module).second)
            throw std::invalid_argument("Automation source " + std::string(toString(module->id())) +
                                        " registered twice.");
    }
}

const AutomationSourceRegistry& AutomationSourceRegistry::defaultRegistry() {
    // A function-local static is initialised once even when several threads make the first call.
    static const AutomationSourceRegistry registry({
        std::make_shared<CalDAVModule>(std::make_shared<CalDAVCalendarService>()),
        std::make_shared<LocalHTTPAPIModule>(),
        std::make_shared<WindowObserverModule>(),
    });
    return registry;
}

// The reference points into this registry's map; copy the shared pointer to keep the module for
// longer than the registry.
const AutomationSourceRegistry::Module& AutomationSourceRegistry::module(AutomationSourceID id) const {
    const auto found = modulesByID_.find(id);
    if (found == modulesByID_.end())
        throw AutomationSourceError("Missing automation source " + std::string(toString(id)) + ".");
    return found->second;
}

AutomationSourceConfiguration AutomationSourceRegistry::defaultConfiguration(AutomationSourceID id) const {
    return module(id)->defaultConfiguration();
}

AutomationSourceConfiguration AutomationSourceRegistry::normalize(
    const AutomationSourceConfiguration& configuration) const {
    // Uses find rather than module(), which would throw for an unknown source.
    const auto found = modulesByID_.find(configuration.source);
    return found == modulesByID_.end() ? configuration : found->second->normalize(configuration);
}

AutomationSourceRegistry AutomationSourceRegistry::replacing(Module module) const {
    std::vector<Module> modules = modules_;
    bool replaced = false;
    for (auto& existing : modules) {
        if (existing->id() == module->id()) {
            // Copied, not moved: the loop still reads `module->id()` for the entries that follow.
            existing = module;
            replaced = true;
        }
    }
    if (!replaced) modules.push_back(std::move(module));
    return AutomationSourceRegistry(std::move(modules));
}

}  // namespace corvane
