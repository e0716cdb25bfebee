#pragma once
// What the settings export and import ask of the desktop, each behind one small interface so
// that the actions run and are tested without a display. The Qt Widgets forms (a non-native
// QFileDialog, so that its labels can be set, and a QMessageBox) come with the views.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/settings/SettingsFileReadTexts.hpp"

namespace corvane {

struct SettingsRefusal;

class SettingsFileChooser {
  public:
    static constexpr std::string_view suggestedFileName = "corvane-config.json";

    virtual ~SettingsFileChooser() = default;
    // A modal save panel titled exportTitle() with the button exportButtonTitle(), the name
    // preset to suggestedFileName and JSON as the only file type; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseExportFile() = 0;
    // A modal open panel titled importTitle() with the button importButtonTitle(), one JSON
    // file and no folders; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseImportFile() = 0;

    static std::string exportTitle();
    static std::string exportButtonTitle();
    static std::string importTitle();
    static std::string importButtonTitle();
};

// What an imported file would set that can run a program, send data off this computer or
// land in the secret store: shown to the user before anything of it is applied.
struct SettingsImportReview {
    // The commands of command-line assistant providers (they arrive disabled).
    std::vector<std::string> commands;
    // Provider and calendar addresses that are not on this computer.
    std::vector<std::string> remoteAddresses;
    // The names of the secrets the import would store, never their values: new ones, ones
    // that replace a stored secret, and stored ones no entry of the file refers to any more.
    std::vector<std::string> secrets;
    std::vector<std::string> replacedSecrets;
    std::vector<std::string> removedSecrets;

    bool empty() const {
        return commands.empty() && remoteAddresses.empty() && secrets.empty() && replacedSecrets.empty() &&
               removedSecrets.empty();
    }
    // The lists as one text for the question's details, one item a line under its heading.
    std::string details() const;
    // A text of the file as the question shows it: at most 120 characters (then "…"), and
    // every control or format character (a line break, U+202E) written as \u{…}, so that it
    // can neither stretch the question nor hide or reorder what it says.
    static std::string displayText(std::string_view text);
};

// A refusal of the settings' limits in the interface language.
std::string localizedRefusal(const SettingsRefusal& refusal);

// The modal question before an import that would set anything of a review: a warning with
// message() and the review's details, the buttons "Import" (first) and "Cancel".
class SettingsImportConfirmation {
  public:
    virtual ~SettingsImportConfirmation() = default;
    // True exactly when the user chose to go on.
    virtual bool confirmImport(const SettingsImportReview& review) = 0;

    static std::string message();
    static std::string importButtonTitle();
    static std::string cancelButtonTitle();
};

// The modal question when a save finds that settings the user changed were changed in the
// file too since the pane loaded them (through the local API, by another writer): the typed
// values replace them, the stored ones stay (the other changes are saved), or nothing is saved.
class SettingsSaveConflictQuestion {
  public:
    enum class Choice { useTyped, keepStored, cancel };

    virtual ~SettingsSaveConflictQuestion() = default;
    // `fieldNames`: the settings concerned, as the panes name them, joined.
    virtual Choice resolveSaveConflict(const std::string& fieldNames) = 0;

    static std::string message();
    static std::string informativeText(const std::string& fieldNames);
    static std::string useTypedButtonTitle();
    static std::string keepStoredButtonTitle();
    static std::string cancelButtonTitle();
};

}  // namespace corvane
