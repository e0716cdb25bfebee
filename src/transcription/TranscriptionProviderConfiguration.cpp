/*
 * Converts the speech tool's typed settings to and from an entry's open payload, and whole entries
 * to and from JSON. Settings are normalized both on the way into the payload and on the way out,
 * while the JSON functions do not normalize, so a payload just read may still hold unnormalized
 * values until it goes through the typed accessors.
 */
#include "transcription/TranscriptionProviderConfiguration.hpp"

#include "core/common/JsonRead.hpp"
#include "core/settings/ConfigurationPayloadField.hpp"

namespace corvane {

TranscriptionProviderConfiguration TranscriptionProviderConfiguration::fluidAudioSTT(
    std::optional<std::string> id, bool enabled, const FluidAudioSTTConfig& config) {
    TranscriptionProviderConfiguration entry;
    // Without a given id, the entry keeps the UUID its member initializer made.
    if (id) entry.id = std::move(*id);
    entry.provider = TranscriptionProviderID::fluidAudioSTT;
    entry.enabled = enabled;
    entry.payload = ConfigurationPayloadCodec::encode(config.normalized());
    return entry;
}

FluidAudioSTTConfig TranscriptionProviderConfiguration::fluidAudioSTTConfig() const {
    // Normalized again here because the payload may have come from JSON rather than from the
    // setter.
    return ConfigurationPayloadCodec::decode(payload, FluidAudioSTTConfig{}).normalized();
}

void TranscriptionProviderConfiguration::setFluidAudioSTTConfig(const FluidAudioSTTConfig& config) {
    payload = ConfigurationPayloadCodec::encode(config.normalized());
}

TranscriptionProviderConfiguration normalizeFluidAudioSTTConfiguration(
    TranscriptionProviderConfiguration configuration) {
    // The round trip through the typed config drops unknown keys; a payload that does not decode
    // is replaced by the normalized defaults, losing its old content.
    configuration.setFluidAudioSTTConfig(configuration.fluidAudioSTTConfig());
    return configuration;
}

void to_json(nlohmann::json& j, const TranscriptionProviderConfiguration& configuration) {
    j = nlohmann::json{{"id", configuration.id},
                       {"provider", configuration.provider},
                       {"enabled", configuration.enabled},
                       {"payload", jsonObject(configuration.payload)}};
}

void from_json(const nlohmann::json& j, TranscriptionProviderConfiguration& configuration) {
    requireObject(j);
    readField(j, "id", configuration.id);
    readField(j, "provider", configuration.provider);
    readField(j, "enabled", configuration.enabled);
    readPayloadField(j, "payload", configuration.payload);
}

}  // namespace corvane
