/*
 * Builds the sentences that tell the user, or a caller of the local API, that settings.json cannot
 * be read, what is in force meanwhile and when it reads again. The reason always comes from one
 * mapping of the system's error, which the longer texts embed between their own sentences. Nothing
 * here reads the file or keeps state: each text depends on its arguments, the interface language
 * and the local time zone.
 */
#include "core/settings/SettingsFileReadTexts.hpp"

#include <cerrno>
#include <ctime>

#include "core/localization/Localized.hpp"

namespace corvane {

std::string unreadableFileMessage(std::error_code code, const Wording& wording) {
    // Only the number is compared, not the error's category, so the code has to carry an errno
    // value; other numbers get the general sentence.
    switch (code.value()) {
        case EACCES:
        case EPERM:
            return wording.phrase("Corvane is not allowed to read this file.");
        case ENOENT:
        case ENOTDIR:
            return wording.phrase("The file no longer exists.");
        case EIO:
            return wording.phrase("The disk reported an error while reading the file.");
        case EISDIR:
            return wording.phrase("A folder stands where the file should be.");
        case EMFILE:
        case ENFILE:
            return wording.phrase("Too many files are open. Restart Corvane.");
        default:
            return wording.phrase("The file could not be read.");
    }
}

std::string settingsNotSavedText(std::error_code code) {
    // The fixed sentences here are English, so the reason between them is asked for in English
    // too, whatever the interface language.
    return "Settings not saved: settings.json cannot be read. " +
           unreadableFileMessage(code, Wording{false}) +
           " Nothing is saved over it until it can be read again.";
}

std::string settingsFileUnreadableText(const SettingsFileReadProblem& problem) {
    std::string text = localized("settings.json cannot be read: %@", unreadableFileMessage(problem.code));
    // Without a last read there are no earlier settings to keep, so the text names the defaults
    // and their effects; past this return the time can be dereferenced.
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

std::string settingsFileReadableAgainText(const std::vector<std::string>& meetingsOnDefaults) {
    std::string text = localized("Corvane works with the settings in settings.json again.");
    if (meetingsOnDefaults.empty()) return text;
    std::string names;
    // The separator goes before every name but the first: "A" and "B" become "A; B".
    for (const auto& name : meetingsOnDefaults) names += (names.empty() ? "" : "; ") + name;
    return text + " " +
           localized(
               "Processed meanwhile on the default settings, without a summary: %@. To summarize one now, "
               "choose \"Repeat summarization\" in its menu under Meetings.",
               names);
}

std::string meetingName(const std::string& title, std::chrono::system_clock::time_point startedAt) {
    const std::string at = localClockText(startedAt, "%Y-%m-%d %H:%M");
    // An empty title finds no character either and counts as blank, so the start time alone names
    // the meeting; "Standup" becomes "Standup (<time>)".
    const auto blank = title.find_first_not_of(" \t\n") == std::string::npos;
    return blank ? at : title + " (" + at + ")";
}

}  // namespace corvane
