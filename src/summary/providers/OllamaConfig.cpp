/*
 * Keeps the Ollama settings of a summary provider entry as JSON in its payload and gives typed
 * access to them. A read decodes the payload into an OllamaConfig; a write encodes a whole config
 * back and marks the entry as local Ollama. On top of that pair sit two kinds of getter: the plain
 * ones return what is stored, possibly nothing, while the effective ones return a value that is
 * ready to use. Normalization is the step that writes the built-in defaults into an entry.
 */
#include "summary/providers/OllamaConfig.hpp"

#include "core/common/JsonRead.hpp"
#include "summary/providers/ProviderConfigFields.hpp"

namespace corvane {

// The %lang% marks are plain text at this point, and normalization copies them into the entry
// unreplaced, so a stored default prompt still has to get its language before it is sent.
const std::string_view OllamaDefaults::prompt =
    "Create a concise, structured Markdown meeting summary.\n"
    "\n"
    "If meeting metadata/frontmatter is present, use it as context: title, date, participants, calendar "
    "description, duration, and other useful fields.\n"
    "\n"
    "Output format by meaning. Translate every Markdown heading below into %lang%; do not keep these English "
    "heading labels verbatim unless %lang% is English:\n"
    "# Meeting Summary\n"
    "\n"
    "## Meeting Goal\n"
    "One short paragraph: why the meeting happened and what was discussed.\n"
    "\n"
    "## Participants\n"
    "List participants, companies, or roles if they are clear from the text or metadata.\n"
    "\n"
    "## Main Topics\n"
    "Split the content into several meaningful sections with concrete titles based on the actual meeting "
    "topics.\n"
    "In each section, include only important facts, agreements, arguments, and context.\n"
    "\n"
    "## Key Takeaways\n"
    "List the main conclusions, decisions, risks, constraints, and important observations.\n"
    "\n"
    "## Next Steps\n"
    "List follow-up actions. Include owners and deadlines only if they were explicitly mentioned.\n"
    "\n"
    "Rules:\n"
    "- Write in %lang%.\n"
    "- All Markdown headings, section names, and bullet text must be in %lang%.\n"
    "- Do not include questions.\n"
    "- Do not invent facts.\n"
    "- Do not copy timestamps or raw transcript lines.\n"
    "- Do not summarize everything line by line.\n"
    "- Preserve important names, companies, products, metrics, and agreements.\n"
    "- If the meeting was split into parts, produce one final summary and do not mention the split.";

std::string OllamaConfig::effectivePrompt() const {
    // The namespace is spelled out because the member function of the same name hides the free one
    // inside this class.
    return corvane::effectivePrompt(prompt, OllamaDefaults::prompt);
}

void to_json(nlohmann::json& j, const OllamaConfig& config) {
    // Starting from an empty object keeps j an object even when no field is set; a default json
    // value is null, which is not the object that from_json asks for.
    j = nlohmann::json::object();
    writeOptional(j, "model", config.model);
    writeOptional(j, "prompt", config.prompt);
    writeOptional(j, "contextLength", config.contextLength);
    writeOptional(j, "chunkThreshold", config.chunkThreshold);
    writeOptional(j, "chunkSize", config.chunkSize);
}

// The keys must match those in to_json exactly: a key renamed on one side alone would lose that
// setting on the next write and read.
void from_json(const nlohmann::json& j, OllamaConfig& config) {
    requireObject(j);
    readField(j, "model", config.model);
    readField(j, "prompt", config.prompt);
    readField(j, "contextLength", config.contextLength);
    readField(j, "chunkThreshold", config.chunkThreshold);
    readField(j, "chunkSize", config.chunkSize);
}

// Fills in only what is unset and works on its own copy, so the caller's entry changes only if the
// result is assigned back. An entry that stores just a chunkSize of 500 keeps the 500 and gains
// the default prompt, context length and chunk threshold. A stored empty prompt counts as set and
// stays. The model has no default here and may remain unset.
SummaryProviderConfiguration normalizeOllamaConfiguration(SummaryProviderConfiguration configuration) {
    auto config = ollamaConfig(configuration);
    if (!config.prompt) config.prompt = std::string(OllamaDefaults::prompt);
    if (!config.contextLength) config.contextLength = OllamaDefaults::contextLength;
    if (!config.chunkThreshold) config.chunkThreshold = OllamaDefaults::chunkThreshold;
    if (!config.chunkSize) config.chunkSize = OllamaDefaults::chunkSize;
    setOllamaConfig(configuration, config);
    return configuration;
}

// Typed view of an entry's payload; every write replaces the payload whole.

SummaryProviderConfiguration ollamaProviderConfiguration() {
    SummaryProviderConfiguration entry;
    entry.provider = SummaryProvider::localOllama;
    entry.payload = ConfigurationPayloadCodec::encode(OllamaConfig{});
    return entry;
}

// The result is a separate object, so changes to it reach the entry only when passed to
// setOllamaConfig.
OllamaConfig ollamaConfig(const SummaryProviderConfiguration& entry) {
    return ConfigurationPayloadCodec::decode(entry.payload, OllamaConfig{});
}

void setOllamaConfig(SummaryProviderConfiguration& entry, const OllamaConfig& config) {
    // Provider and payload change together, so using any setter below on an entry of another
    // provider turns it into an Ollama entry.
    entry.provider = SummaryProvider::localOllama;
    entry.payload = ConfigurationPayloadCodec::encode(config);
}

// No default is put in here: an empty optional tells the caller that the entry names no model.
std::optional<std::string> ollamaModel(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).model;
}
void setOllamaModel(SummaryProviderConfiguration& entry, std::optional<std::string> value) {
    // The helper gets the reader and writer as template arguments and the field as a member
    // pointer, so the other settings pass through the decoded config and survive the whole-payload
    // write.
    setConfigField<ollamaConfig, setOllamaConfig>(entry, &OllamaConfig::model, std::move(value));
}
std::optional<std::string> ollamaPrompt(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).prompt;
}
void setOllamaPrompt(SummaryProviderConfiguration& entry, std::optional<std::string> value) {
    setConfigField<ollamaConfig, setOllamaConfig>(entry, &OllamaConfig::prompt, std::move(value));
}
std::optional<std::int64_t> ollamaContextLength(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).contextLength;
}
void setOllamaContextLength(SummaryProviderConfiguration& entry, std::optional<std::int64_t> value) {
    setConfigField<ollamaConfig, setOllamaConfig>(entry, &OllamaConfig::contextLength, std::move(value));
}
std::optional<std::int64_t> ollamaChunkThreshold(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).chunkThreshold;
}
void setOllamaChunkThreshold(SummaryProviderConfiguration& entry, std::optional<std::int64_t> value) {
    setConfigField<ollamaConfig, setOllamaConfig>(entry, &OllamaConfig::chunkThreshold, std::move(value));
}
std::optional<std::int64_t> ollamaChunkSize(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).chunkSize;
}
void setOllamaChunkSize(SummaryProviderConfiguration& entry, std::optional<std::int64_t> value) {
    setConfigField<ollamaConfig, setOllamaConfig>(entry, &OllamaConfig::chunkSize, std::move(value));
}

std::string ollamaEffectiveAPIURLString(const SummaryProviderConfiguration& /*entry: the address is fixed*/) {
    return std::string(OllamaDefaults::chatURLString);
}
std::string ollamaEffectiveModel(const SummaryProviderConfiguration& entry) {
    // An unset model and a stored empty one both come out as "", so a caller that must tell them
    // apart needs ollamaModel.
    return ollamaConfig(entry).model.value_or("");
}
std::string ollamaEffectivePrompt(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).effectivePrompt();
}
// This and the two getters below resolve the value on a decoded copy, so asking for it never
// stores a default in the entry.
std::int64_t ollamaEffectiveContextLength(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).effectiveContextLength();
}
std::int64_t ollamaEffectiveChunkThreshold(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).effectiveChunkThreshold();
}
std::int64_t ollamaEffectiveChunkSize(const SummaryProviderConfiguration& entry) {
    return ollamaConfig(entry).effectiveChunkSize();
}

}  // namespace corvane
