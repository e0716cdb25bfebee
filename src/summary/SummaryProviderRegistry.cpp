/*
 * Holds the provider modules twice: as a list that keeps the given order, and as a map for lookup
 * by kind. Both share ownership of the same objects and are filled in the constructor.
 */
#include "summary/SummaryProviderRegistry.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

#include "summary/SummarizationError.hpp"
#include "summary/providers/CLIModule.hpp"
#include "summary/providers/OllamaModule.hpp"
#include "summary/providers/OpenAICompatibleModule.hpp"

namespace corvane {

SummaryProviderRegistry::SummaryProviderRegistry(std::vector<ModulePointer> modules)
    : modules_(std::move(modules)) {
    // Reads the member, because the parameter has been moved from. The pointers must not be null,
    // as each is asked for its id.
    for (const auto& module : modules_) {
        // emplace does not replace an existing entry; its false result is what reveals the
        // duplicate.
        if (!modulesByID_.emplace(module->id(), module).second) {
            // The lists are fixed in the source, so this is a programming error.
            std::cerr << "duplicate summary provider module: " << toString(module->id()) << '\n';
            std::abort();
        }
    }
}

const SummaryProviderRegistry& SummaryProviderRegistry::defaultRegistry() {
    // A local static is initialised once even when threads race to the first call. The order here
    // is the order modules() returns.
    static const SummaryProviderRegistry registry({std::make_shared<const OpenAICompatibleModule>(),
                                                   std::make_shared<const OllamaModule>(),
                                                   std::make_shared<const CLIModule>()});
    return registry;
}

const SummaryProviderModule& SummaryProviderRegistry::module(SummaryProvider provider) const {
    const auto it = modulesByID_.find(provider);
    if (it == modulesByID_.end())
        throw SummarizationError::missingConfiguration("summary provider " + std::string(toString(provider)));
    // The reference stays valid while some registry or other owner holds the module.
    return *it->second;
}

SummaryProviderConfiguration SummaryProviderRegistry::defaultConfiguration(SummaryProvider provider) const {
    return module(provider).defaultConfiguration();
}

SummaryProviderConfiguration SummaryProviderRegistry::normalize(
    const SummaryProviderConfiguration& configuration) const {
    // Uses find rather than module(), which would throw for a kind that has no module.
    const auto it = modulesByID_.find(configuration.provider);
    if (it == modulesByID_.end()) return configuration;
    return it->second->normalize(configuration);
}

}  // namespace corvane
