/*
 * Answers questions about the unsaved calendar fields: whether enough is filled in to connect or
 * pick a calendar, and which connection they describe. Values are trimmed for each check, never
 * changed.
 */
#include "dashboard/SettingsWorkingCopy.hpp"

#include "core/common/UnicodeText.hpp"

namespace corvane {

namespace {

constexpr std::string_view kTwoBullets = "\u2022\u2022";
constexpr std::string_view kStoredPassword = "stored-password";

std::string_view trimmed(std::string_view text) {
    return trimmingWhitespaceAtEnds(text);
}

}  // namespace

bool SettingsWorkingCopy::isMaskedPassword(std::string_view password) {
    // Two bullets suffice, so a mask shortened from eight to three still counts as one.
    return trimmed(password).starts_with(kTwoBullets);
}

bool SettingsWorkingCopy::calendarConnectionFieldsReady() const {
    return !trimmed(caldavURL).empty() && !trimmed(caldavUsername).empty() &&
           !trimmed(caldavPassword).empty();
}

bool SettingsWorkingCopy::calendarSelectionReady() const {
    return !trimmed(calDAVCalendarID).empty();
}

std::string SettingsWorkingCopy::calendarConnectionSignature() const {
    // Every masked form gives the same signature, whatever its number of bullets.
    const std::string_view password =
        isMaskedPassword(caldavPassword) ? kStoredPassword : trimmed(caldavPassword);
    std::string signature(trimmed(caldavURL));
    signature += '\n';
    signature += trimmed(caldavUsername);
    signature += '\n';
    signature += password;
    return signature;
}

}  // namespace corvane
