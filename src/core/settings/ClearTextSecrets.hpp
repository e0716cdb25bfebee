#pragma once
// Secrets live in the secret store only; the settings keep their references. These two
// functions keep clear-text passwords and API keys out of "settings.json" and its backups.
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

// Moves every non-empty clear-text secret (CalDAV password, local API key, OpenAI-compatible
// API key) into `secretStore` under its entry's reference, making a lower-case UUID reference
// when the entry has none, then blanks the clear-text field. Returns whether anything changed.
// A failing save throws; that entry keeps its clear text and the settings stay usable.
bool migrateClearTextSecrets(AppSettings& settings, SecretStoreProtocol& secretStore);

// The settings as they may be written to a file: every clear-text secret field is "" (its key
// stays, so readers that require it still decode), references and everything else unchanged.
AppSettings withoutClearTextSecrets(AppSettings settings);

}  // namespace corvane
