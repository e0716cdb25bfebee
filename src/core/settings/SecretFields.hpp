#pragma once
// Where the entries of the settings keep their secrets, by raw payload key: the settings
// layer moves, blanks and drops secrets without reading any source's or provider's typed
// settings, so a payload those settings cannot read still loses its secret and keeps
// everything else.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/AppSettings.hpp"

namespace corvane {

struct SecretField {
    std::vector<std::string> textPath;  // the clear text, key by key from the payload's top
    std::string referenceKey;           // the secret store reference, at the payload's top
};

// The local HTTP API's key in its "local_http_api" source entry.
extern const SecretField localHTTPAPIKeySecretField;

// Calls `visit` with the payload and secret field of every entry that carries a secret: the
// CalDAV and local API sources and every OpenAI-compatible summary provider.
void forEachSecretPayload(AppSettings& settings,
                          const std::function<void(ConfigurationPayload&, const SecretField&)>& visit);

// The clear text when it is a non-empty text.
std::optional<std::string> secretText(const ConfigurationPayload& payload, const SecretField& field);
// Makes a text clear text "", keeping its key; returns whether it held a non-empty text.
bool blankSecretText(ConfigurationPayload& payload, const SecretField& field);
// The reference when it is a non-empty text.
std::optional<std::string> secretReference(const ConfigurationPayload& payload, const SecretField& field);
// Stores the reference, or takes its key out for std::nullopt.
void setSecretReference(ConfigurationPayload& payload, const SecretField& field,
                        const std::optional<std::string>& reference);

}  // namespace corvane
