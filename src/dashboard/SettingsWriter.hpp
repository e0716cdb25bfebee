#pragma once
#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"

namespace corvane {

struct DashboardDependencies;

// The working copy as the settings file and the secret store hold it now.
struct StoredWorkingCopy {
    SettingsWorkingCopy copy;
    // The store's version from before the read: a change made during it shows as another one.
    std::optional<std::string> version;
    // False: the file lists no summary provider, and `copy` holds a made-up default entry.
    bool providersStored = true;
};

// The dashboard's writes of the stored settings, each on the settings-write lane, never on the GUI
// thread: a save of the working copy, an import, an export, a new local API key and the
// autopilot switch. Secrets go first through a journal and are put back when the settings file
// is not written.
class SettingsWriter {
  public:
    // A save: the working copy of the moment it was asked for, the baseline it was edited from,
    // and what the user chose where a field was also changed in the file meanwhile.
    struct SaveRequest {
        SettingsWorkingCopy snapshot;
        std::vector<std::string> baselineParts;
        // The baseline's provider entries came from the file (else they were made up for a file
        // without any, and stand for its none).
        bool baselineProvidersStored = true;
        std::string signatureKey;
        // Field -> the file's signature part the user was asked about, and whether the typed
        // value replaces it (else the file's value stays). A part that moved again is asked
        // about again.
        std::map<std::size_t, std::pair<std::string, bool>> answers;
    };
    // What a save did.
    struct SaveOutcome {
        std::exception_ptr error;
        bool stored = false;  // the settings file holds the new settings
        AppSettings saved;
        bool languageChanged = false;
        bool voiceProcessingChanged = false;
        // Fields the user changed that the file changed too since the baseline, with the file's
        // parts: nothing was written.
        std::map<std::size_t, std::string> conflicts;
        // Fields the user left alone changed in the file since the baseline: nothing was written,
        // as the save would store values the pane never showed. What the file holds now.
        std::optional<StoredWorkingCopy> changedElsewhere;
    };
    // The store's version around a write of the dashboard's own.
    struct VersionStep {
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    // What an import stored.
    struct ImportOutcome {
        std::exception_ptr error;
        bool stored = false;
        AppSettings settings;
        bool storedSecrets = false;  // the file held secrets, now in the keychain
        // What the settings need that neither the file nor the keychain held, named for the user.
        std::vector<std::string> missingSecrets;
    };

    // Reads the settings for the working copy; throws SettingsReadError where the file could not
    // be read.
    static StoredWorkingCopy readStored(const DashboardDependencies& dependencies);
    // Only what the user changed since the baseline goes onto the file as it is now.
    static SaveOutcome save(const DashboardDependencies& dependencies, const SaveRequest& request);
    // Writes `copy` onto `stored`, with the side effects of the values that changed.
    static SaveOutcome write(const DashboardDependencies& dependencies, const AppSettings& stored,
                             const SettingsWorkingCopy& copy);
    // Stores imported settings (as read, secrets still in): filled secrets under fixed keys,
    // empty ones keeping what is stored; commands arrive switched off. `launchAtLogin` is the
    // working value, which the login item follows when the file changes it.
    static ImportOutcome importSettings(const DashboardDependencies& dependencies, AppSettings imported,
                                        bool launchAtLogin);
    // The stored settings, without any secret or reference, to `file`; throws what failed.
    static void exportSettings(const DashboardDependencies& dependencies, const std::filesystem::path& file);
    // A new local API key under the stored reference (or a new one); returns the key.
    static std::string replaceLocalAPIKey(const DashboardDependencies& dependencies,
                                          VersionStep* step = nullptr);
    // Flips the stored autopilot switch; returns it as stored.
    static bool toggleAutopilot(const DashboardDependencies& dependencies, VersionStep* step = nullptr);
    // 64 lower-case hex digits of 32 random bytes.
    static std::string generateAPIKey();
};

}  // namespace corvane
