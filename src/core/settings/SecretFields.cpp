/*
 * Knows which payloads can hold a secret and where, and offers the steps to read, blank and
 * re-reference it. forEachSecretPayload pairs each such payload with its SecretField, and the
 * other functions take that pair. A text of the wrong type or an empty one counts as no secret.
 */
#include "core/settings/SecretFields.hpp"

namespace corvane {
namespace {

// The password lies one level down, in "config", while its reference lies at the top of the
// payload.
const SecretField kCalDAVPassword{{"config", "password"}, "passwordKeychainRef"};
const SecretField kAPIKey{{"apiKey"}, "apiKeyKeychainRef"};

const ConfigurationPayloadValue* find(const ConfigurationPayload& payload,
                                      const std::vector<std::string>& path) {
    const ConfigurationPayload* level = &payload;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end()) return nullptr;
        // The last key's value is returned whatever its type, so callers must check it. The
        // pointer is good only while the payload keeps that element.
        if (i + 1 == path.size()) return &it->second;
        if (!it->second.is<ConfigurationPayload>()) return nullptr;
        level = &it->second.as<ConfigurationPayload>();
    }
    // Reached only when the path is empty.
    return nullptr;
}

// Payload values are immutable; a nested change rebuilds the objects on the way down.
bool blankAt(ConfigurationPayload& payload, const std::vector<std::string>& path, std::size_t depth) {
    // The path needs at least one key. For config.password, depth 0 copies "config", depth 1
    // blanks "password" in that copy, and the copy then replaces the original.
    const auto it = payload.find(path[depth]);
    if (it == payload.end()) return false;
    if (depth + 1 == path.size()) {
        // False means nothing was changed, so the levels above skip their rebuild too.
        if (!it->second.is<std::string>() || it->second.as<std::string>().empty()) return false;
        it->second = ConfigurationPayloadValue(std::string());
        return true;
    }
    if (!it->second.is<ConfigurationPayload>()) return false;
    auto inner = it->second.as<ConfigurationPayload>();
    if (!blankAt(inner, path, depth + 1)) return false;
    it->second = ConfigurationPayloadValue(std::move(inner));
    return true;
}

std::optional<std::string> nonEmptyText(const ConfigurationPayloadValue* value) {
    if (!value || !value->is<std::string>() || value->as<std::string>().empty()) return std::nullopt;
    // Returned as a copy, so the text outlives a later blanking of the payload.
    return value->as<std::string>();
}

}  // namespace

// Must stay below kAPIKey: objects in one source file are initialized in order of definition, and
// this one copies it.
const SecretField localHTTPAPIKeySecretField = kAPIKey;

// Duplicate entries are visited too. The visitor may edit the payload but must not add or remove
// sources or providers, as the loops are running over those lists.
void forEachSecretPayload(AppSettings& settings,
                          const std::function<void(ConfigurationPayload&, const SecretField&)>& visit) {
    for (auto& entry : settings.automation.sources) {
        if (entry.source == AutomationSourceID::calDAV)
            visit(entry.payload, kCalDAVPassword);
        else if (entry.source == AutomationSourceID::localHTTPAPI)
            visit(entry.payload, kAPIKey);
    }
    for (auto& provider : settings.summary.providers)
        if (provider.provider == SummaryProvider::openAICompatible) visit(provider.payload, kAPIKey);
}

std::optional<std::string> secretText(const ConfigurationPayload& payload, const SecretField& field) {
    return nonEmptyText(find(payload, field.textPath));
}

bool blankSecretText(ConfigurationPayload& payload, const SecretField& field) {
    return blankAt(payload, field.textPath, 0);
}

std::optional<std::string> secretReference(const ConfigurationPayload& payload, const SecretField& field) {
    return nonEmptyText(find(payload, {field.referenceKey}));
}

// Passing no reference removes the key altogether; if it is already absent, nothing happens.
void setSecretReference(ConfigurationPayload& payload, const SecretField& field,
                        const std::optional<std::string>& reference) {
    if (reference)
        payload[field.referenceKey] = ConfigurationPayloadValue(*reference);
    else
        payload.erase(field.referenceKey);
}

}  // namespace corvane
