/*
 * Supplies the wording of the export, import and save-conflict dialogs and turns imported data
 * into text a dialog can show. Fixed titles and button labels go through localized() on each call,
 * so no translated string is kept here. SettingsImportReview::details() joins the review's lists
 * into one text, while displayText() shortens and escapes a single value. localizedRefusal()
 * builds the message for a value the settings' limits reject.
 */
#include "dashboard/SettingsTransferPorts.hpp"

#include <QChar>
#include <cerrno>
#include <cstdio>

#include "automation/SettingsValidation.hpp"
#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {

std::string SettingsFileChooser::exportTitle() {
    return localized("Export Config");
}

std::string SettingsFileChooser::exportButtonTitle() {
    return localized("Export");
}

std::string SettingsFileChooser::importTitle() {
    return localized("Load Config");
}

std::string SettingsFileChooser::importButtonTitle() {
    return localized("Load");
}

// Sections come in a fixed order, and an empty list loses its heading too. Items go in unchanged,
// so displayText() has to be applied before they reach the lists.
std::string SettingsImportReview::details() const {
    std::string text;
    const auto section = [&text](const char* heading, const std::vector<std::string>& items) {
        if (items.empty()) return;
        // The previous item already ended its line, so this second break leaves a blank line
        // between sections.
        if (!text.empty()) text += '\n';
        text += localized(heading);
        text += '\n';
        for (const auto& item : items) text += "\u2022 " + item + '\n';
    };
    section("Commands that summaries will run (imported disabled):", commands);
    section("Addresses outside this computer:", remoteAddresses);
    section("Secrets to be stored in the keychain:", secrets);
    section("Stored secrets to be replaced:", replacedSecrets);
    section("Stored secrets no longer used:", removedSecrets);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string SettingsImportReview::displayText(std::string_view text) {
    constexpr std::size_t kMaximumCharacters = 120;
    // Cutting comes before escaping: the limit counts characters of the source, an escape is never
    // split, and the result can be longer than 120.
    const std::string_view shown = Unicode::prefixGraphemes(text, kMaximumCharacters);
    std::string out;
    for (std::size_t offset = 0; offset < shown.size();) {
        const auto decoded = Unicode::decodeAt(shown, offset);
        // Text from the first undecodable position onwards is left out.
        if (!decoded) break;
        const char32_t c = decoded->codePoint;
        if (Unicode::isControl(c) || Unicode::isLineSeparator(c) ||
            QChar::category(static_cast<char32_t>(c)) == QChar::Other_Format) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(shown.substr(offset, decoded->next - offset));
        }
        offset = decoded->next;
    }
    if (shown.size() < text.size()) out += "\u2026";
    return out;
}

std::string localizedRefusal(const SettingsRefusal& refusal) {
    // The field name is translated by itself before it fills the placeholder in the translated
    // message.
    return refusal.withRange(refusal.field.empty()
                                 ? localized(refusal.message)
                                 : localized(refusal.message, localized(refusal.field.c_str())));
}

std::string SettingsImportConfirmation::message() {
    return localized("Load this config? It sets commands, addresses or secrets.");
}

std::string SettingsImportConfirmation::importButtonTitle() {
    return localized("Import");
}

std::string SettingsImportConfirmation::cancelButtonTitle() {
    return localized("Cancel");
}

std::string SettingsSaveConflictQuestion::message() {
    return localized("Some of these settings were changed elsewhere since they were loaded.");
}

std::string SettingsSaveConflictQuestion::informativeText(const std::string& fieldNames) {
    return localized("Changed elsewhere: %@", fieldNames);
}

std::string SettingsSaveConflictQuestion::useTypedButtonTitle() {
    return localized("Save My Values");
}

std::string SettingsSaveConflictQuestion::keepStoredButtonTitle() {
    return localized("Keep Stored Values");
}

std::string SettingsSaveConflictQuestion::cancelButtonTitle() {
    return localized("Cancel");
}

}  // namespace corvane
