/*
 * Supplies the default speech-to-text entry and converts transcription provider entries to and
 * from JSON, with the fields common to provider entries handled by configuration_entry.
 */
#include "core/settings/TranscriptionProviderConfiguration.hpp"

#include "core/settings/ConfigurationEntry.hpp"

namespace corvane {

TranscriptionProviderConfiguration TranscriptionProviderConfiguration::defaultFluidAudioSTT() {
    // The speech-to-text tool's default speaker settings, as its typed view writes them.
    static const ConfigurationPayload defaults{
        {"speakersMode", "auto"}, {"speakersCount", 2}, {"threshold", 0.35}};
    // Built anew on each call so that its id is fresh; only the payload is copied from the shared
    // defaults.
    TranscriptionProviderConfiguration entry;
    entry.provider = TranscriptionProviderID::fluidAudioSTT;
    entry.payload = defaults;
    return entry;
}

void to_json(nlohmann::json& j, const TranscriptionProviderConfiguration& configuration) {
    j = configuration_entry::toJson(configuration);
    // Set after the assignment above, which would otherwise wipe it.
    j["provider"] = configuration.provider;
}

void from_json(const nlohmann::json& j, TranscriptionProviderConfiguration& configuration) {
    configuration_entry::fromJson(j, configuration, "provider", configuration.provider);
}

}  // namespace corvane
