#include "dashboard/SettingsTransferPorts.hpp"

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

std::string SettingsImportReview::details() const {
    std::string text;
    const auto section = [&text](const char* heading, const std::vector<std::string>& items) {
        if (items.empty()) return;
        if (!text.empty()) text += '\n';
        text += localized(heading);
        text += '\n';
        for (const auto& item : items) text += "\u2022 " + item + '\n';
    };
    section("Commands that summaries will run (imported disabled):", commands);
    section("Addresses outside this computer:", remoteAddresses);
    section("Secrets to be stored in the keychain:", secrets);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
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

}  // namespace corvane
