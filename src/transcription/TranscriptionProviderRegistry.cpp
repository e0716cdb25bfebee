/*
 * Keeps the engine modules in a list, for their order, and in a map by id that shares the same
 * objects. Lookups go through the map. An unknown id makes module() throw, and
 * defaultConfiguration() with it, while normalize() lets the entry through.
 */
#include "transcription/TranscriptionProviderRegistry.hpp"

#include <cassert>
#include <string>

#include "transcription/FluidAudioSTTModule.hpp"
#include "transcription/TranscriptionError.hpp"

namespace corvane {

TranscriptionProviderRegistry::TranscriptionProviderRegistry(std::vector<ModulePointer> modules)
    : modules_(std::move(modules)) {
    for (const auto& module : modules_) {
        // Under NDEBUG the assert disappears and inserted goes unread, hence the attribute.
        // emplace keeps the first module of an id.
        [[maybe_unused]] const bool inserted = modulesByID_.emplace(module->id(), module).second;
        assert(inserted && "duplicate transcription provider id");
    }
}

const TranscriptionProviderRegistry& TranscriptionProviderRegistry::defaultRegistry() {
    // Built on the first call; concurrent first calls wait for that one construction.
    static const TranscriptionProviderRegistry registry({std::make_shared<const FluidAudioSTTModule>()});
    return registry;
}

const TranscriptionProviderModule& TranscriptionProviderRegistry::module(TranscriptionProviderID id) const {
    const auto it = modulesByID_.find(id);
    if (it == modulesByID_.end()) {
        throw TranscriptionError("Missing transcription provider " + std::string(toString(id)) + ".");
    }
    return *it->second;
}

TranscriptionProviderConfiguration TranscriptionProviderRegistry::defaultConfiguration(
    TranscriptionProviderID id) const {
    return module(id).defaultConfiguration();
}

TranscriptionProviderConfiguration TranscriptionProviderRegistry::normalize(
    const TranscriptionProviderConfiguration& configuration) const {
    const auto it = modulesByID_.find(configuration.provider);
    if (it == modulesByID_.end()) return configuration;
    return it->second->normalize(configuration);
}

}  // namespace corvane
