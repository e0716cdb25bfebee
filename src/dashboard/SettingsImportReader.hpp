#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "dashboard/SettingsTransferPorts.hpp"

namespace corvane {

class SummaryProviderRegistry;

struct DashboardDependencies;
class SecretStoreProtocol;

// A settings file read for an import, checked, with what it would change that the user is asked
// about.
struct SettingsImportFile {
    AppSettings settings;  // as read, secrets still in
    SettingsImportReview review;
};

// Reading a settings file for an import, off the GUI thread: decoding, the settings' limits and
// the review of what it would change. Also what the import keeps of the stored secrets.
class SettingsImportReader {
  public:
    // The secrets written into an imported file, before its references are dropped.
    struct ImportedSecrets {
        std::string calDAVPassword;
        std::string localAPIKey;
        std::map<std::string, std::string> providerKeys;  // by entry id; the last entry of an id wins
    };
    // What a stored settings value keeps for each secret an import may leave empty, and which of
    // them hold a secret.
    struct StoredSecrets {
        std::optional<std::string> calDAVPasswordRef;
        bool calDAVPassword = false;
        std::optional<std::string> localAPIKeyRef;
        bool localAPIKey = false;
        std::map<std::string, std::string> providerKeyRefs;  // OpenAI-compatible entries by id
        std::set<std::string> providerKeys;                  // ids whose reference holds a key
    };

    // The settings of an export file; throws JsonDecodeError saying where the file is not one, in
    // words for the user.
    static AppSettings decodeAppSettingsConfig(const std::string& bytes);
    // A regular file of at most 1 MB, decoded, checked against the settings' limits and reviewed
    // against the stored settings; throws what refuses it. Blocks; runs on a worker thread.
    static SettingsImportFile read(const DashboardDependencies& dependencies,
                                   const std::filesystem::path& file);
    // What an import of these settings (as read, secrets still in) over `stored` asks the user
    // about; a secret counts as stored when `keychain` holds it.
    static SettingsImportReview importReview(const AppSettings& imported, const AppSettings& stored,
                                             SecretStoreProtocol* keychain);
    static ImportedSecrets importedSecrets(const AppSettings& settings);
    // Without a keychain, no secret counts as held.
    static StoredSecrets storedSecrets(const AppSettings& stored, SecretStoreProtocol* keychain);
    // The secrets the stored settings need and the keychain does not hold (an export carries
    // none), each named with the settings tab to enter it in: the CalDAV password of a calendar
    // that is on, the key of the local API that is on, and the key of each enabled
    // OpenAI-compatible provider that is not on this computer, named as the provider list shows
    // it (with its row when the list shows that name more than once).
    static std::vector<std::string> missingSecrets(const AppSettings& stored, SecretStoreProtocol& keychain,
                                                   const SummaryProviderRegistry& registry);
};

}  // namespace corvane
