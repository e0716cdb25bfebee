#include "core/settings/SettingsFileReadTexts.hpp"

#include <cerrno>
#include <ctime>

#include "core/localization/Localized.hpp"

namespace corvane {

std::string unreadableFileMessage(std::error_code code) {
    switch (code.value()) {
        case EACCES:
        case EPERM:
            return localized("Corvane is not allowed to read this file.");
        case ENOENT:
        case ENOTDIR:
            return localized("The file no longer exists.");
        case EIO:
            return localized("The disk reported an error while reading the file.");
        case EISDIR:
            return localized("A folder stands where the file should be.");
        case EMFILE:
        case ENFILE:
            return localized("Too many files are open. Restart Corvane.");
        default:
            return localized("The file could not be read.");
    }
}

std::string settingsFileUnreadableText(const SettingsFileReadProblem& problem) {
    std::string text = localized("settings.json cannot be read: %@", unreadableFileMessage(problem.code));
    if (!problem.lastReadAt)
        return text + " " +
               localized(
                   "No settings were read since Corvane started, so the defaults are in use: no "
                   "automatic summary, and the local API is off. Nothing is saved over the file.");
    const std::string at = localClockText(*problem.lastReadAt, "%Y-%m-%d %H:%M");
    return text + " " +
           localized(
               "Corvane keeps working with the settings it last read (%@) and saves nothing over the "
               "file until it can be read again.",
               at);
}

std::string settingsFileUnreadableTitle() {
    return localized("Settings file cannot be read");
}

std::string settingsFileReadableAgainTitle() {
    return localized("Settings file can be read again");
}

std::string settingsFileReadableAgainText() {
    return localized("Corvane works with the settings in settings.json again.");
}

}  // namespace corvane
