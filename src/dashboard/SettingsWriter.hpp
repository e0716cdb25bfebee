#pragma once
#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"

namespace corvane {

struct DashboardDependencies;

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
    static std::string replaceLocalAPIKey(const DashboardDependencies& dependencies);
    // Flips the stored autopilot switch; returns it as stored.
    static bool toggleAutopilot(const DashboardDependencies& dependencies);
    // 64 lower-case hex digits of 32 random bytes.
    static std::string generateAPIKey();
};

}  // namespace corvane
