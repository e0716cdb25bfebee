/*
 * Turns the untyped payload of a provider entry into an OpenAICompatibleConfig and back, and
 * supplies the default prompt. Readers decode the whole payload on each call and pick one member;
 * writers decode it, change one member and encode it again through setOpenAICompatibleConfig,
 * which also stamps the provider kind. Nothing is cached, so the entry itself is the only state.
 * The openAIEffective functions replace absent values with something the runner, the health check
 * and the metadata can use directly.
 */
#include "summary/providers/OpenAICompatibleConfig.hpp"

#include "core/common/JsonRequiredField.hpp"
#include "summary/providers/ProviderConfigFields.hpp"

namespace corvane {

// The language marker occurs four times, so a replacement has to cover each occurrence, not just
// the first. The view is constant-initialized from a literal, so the default member value that
// copies it works even during static initialization elsewhere.
const std::string_view OpenAICompatibleDefaults::prompt =
    "Summarize this meeting transcript as a concise, structured Markdown report.\n"
    "\n"
    "Use the meeting metadata/frontmatter if it is present: title, date, participants, duration, calendar "
    "context, and any other useful fields.\n"
    "\n"
    "Target format by meaning. Translate every Markdown heading below into %lang%; do not keep these English "
    "heading labels verbatim unless %lang% is English:\n"
    "# Meeting Summary\n"
    "\n"
    "## Meeting Goal\n"
    "Briefly describe why the meeting happened and what the participants tried to decide or discuss.\n"
    "\n"
    "## Participants\n"
    "List participants and organizations/roles if they can be inferred from the transcript or metadata.\n"
    "\n"
    "## Main Topics\n"
    "Summarize the key topics as separate Markdown sections. Use clear section titles based on the actual "
    "discussion, not generic labels.\n"
    "\n"
    "## Key Takeaways\n"
    "List the most important conclusions, agreements, risks, constraints, and open points.\n"
    "\n"
    "## Next Steps\n"
    "Write concrete next steps as bullet points. Include owners and deadlines only if they are mentioned.\n"
    "\n"
    "Rules:\n"
    "- Write in %lang%.\n"
    "- All Markdown headings, section names, and bullet text must be in %lang%.\n"
    "- Do not invent facts.\n"
    "- Do not include questions.\n"
    "- Do not copy raw transcript lines or timestamps.\n"
    "- Prefer concise business-style wording.\n"
    "- Preserve specific names, products, companies, metrics, and decisions when they are important.";

// The corvane:: qualifier is needed: inside the class the bare name finds this member, which takes
// no arguments, and hides the free function.
std::string OpenAICompatibleConfig::effectivePrompt() const {
    return corvane::effectivePrompt(prompt, OpenAICompatibleDefaults::prompt);
}

void to_json(nlohmann::json& j, const OpenAICompatibleConfig& config) {
    // This assignment discards whatever j held, so it has to come before the optional members are
    // added. The key is written even when empty, because from_json requires the member.
    j = nlohmann::json{{"apiKey", config.apiKey}};
    writeOptional(j, "apiURL", config.apiURL);
    writeOptional(j, "apiKeyKeychainRef", config.apiKeyKeychainRef);
    writeOptional(j, "model", config.model);
    writeOptional(j, "prompt", config.prompt);
}

void from_json(const nlohmann::json& j, OpenAICompatibleConfig& config) {
    readField(j, "apiURL", config.apiURL);
    readRequiredField(j, "apiKey", config.apiKey);
    readField(j, "apiKeyKeychainRef", config.apiKeyKeychainRef);
    readField(j, "model", config.model);
    readField(j, "prompt", config.prompt);
}

SummaryProviderConfiguration normalizeOpenAICompatibleConfiguration(
    SummaryProviderConfiguration configuration) {
    auto config = openAICompatibleConfig(configuration);
    // Tests for absence, not blankness: a missing prompt becomes the default text, while a stored
    // "" stays "" here and is replaced only when effectivePrompt reads it.
    if (!config.prompt) config.prompt = std::string(OpenAICompatibleDefaults::prompt);
    // Written back even if the prompt was present. That is what stamps the provider kind and
    // replaces an unreadable payload with the defaults decoded above.
    setOpenAICompatibleConfig(configuration, config);
    return configuration;
}

// Typed view of an entry's payload; every write replaces the payload whole.

SummaryProviderConfiguration openAIProviderConfiguration() {
    SummaryProviderConfiguration entry;
    entry.provider = SummaryProvider::openAICompatible;
    // Only the prompt has a value in this payload. Address, key reference and model are absent, so
    // the runner rejects the entry with missingConfiguration until the first two are set.
    entry.payload = ConfigurationPayloadCodec::encode(OpenAICompatibleConfig{});
    return entry;
}

OpenAICompatibleConfig openAICompatibleConfig(const SummaryProviderConfiguration& entry) {
    return ConfigurationPayloadCodec::decode(entry.payload, OpenAICompatibleConfig{});
}

void setOpenAICompatibleConfig(SummaryProviderConfiguration& entry, const OpenAICompatibleConfig& config) {
    entry.payload = ConfigurationPayloadCodec::encode(config);
    entry.provider = SummaryProvider::openAICompatible;
}

std::optional<std::string> openAIAPIURL(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).apiURL;
}
// Passing nullopt clears the address. As with the other setters, an unreadable payload is replaced
// by the defaults plus this one change.
void setOpenAIAPIURL(SummaryProviderConfiguration& entry, std::optional<std::string> value) {
    setConfigField<openAICompatibleConfig, setOpenAICompatibleConfig>(entry, &OpenAICompatibleConfig::apiURL,
                                                                      std::move(value));
}

std::string openAIAPIKey(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).apiKey;
}
// The key has no absent state; an empty string stands for none.
void setOpenAIAPIKey(SummaryProviderConfiguration& entry, std::string value) {
    setConfigField<openAICompatibleConfig, setOpenAICompatibleConfig>(entry, &OpenAICompatibleConfig::apiKey,
                                                                      std::move(value));
}

std::optional<std::string> openAIAPIKeyKeychainRef(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).apiKeyKeychainRef;
}
// Changes only the reference in the payload; the secret store is not touched.
void setOpenAIAPIKeyKeychainRef(SummaryProviderConfiguration& entry, std::optional<std::string> value) {
    setConfigField<openAICompatibleConfig, setOpenAICompatibleConfig>(
        entry, &OpenAICompatibleConfig::apiKeyKeychainRef, std::move(value));
}

std::optional<std::string> openAIModel(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).model;
}
void setOpenAIModel(SummaryProviderConfiguration& entry, std::optional<std::string> value) {
    setConfigField<openAICompatibleConfig, setOpenAICompatibleConfig>(entry, &OpenAICompatibleConfig::model,
                                                                      std::move(value));
}

std::optional<std::string> openAIPrompt(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).prompt;
}
// With nullopt the prompt becomes absent, and normalizeOpenAICompatibleConfiguration later fills
// in the default text.
void setOpenAIPrompt(SummaryProviderConfiguration& entry, std::optional<std::string> value) {
    setConfigField<openAICompatibleConfig, setOpenAICompatibleConfig>(entry, &OpenAICompatibleConfig::prompt,
                                                                      std::move(value));
}

// An absent address reads as "", which the runner's address check reports as missing
// configuration.
std::string openAIEffectiveAPIURLString(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).apiURL.value_or("");
}
std::string openAIEffectiveModel(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).model.value_or("");
}
std::string openAIEffectivePrompt(const SummaryProviderConfiguration& entry) {
    return openAICompatibleConfig(entry).effectivePrompt();
}

}  // namespace corvane
