#include "dashboard/SettingsWorkingCopy.hpp"

#include <array>

#include "core/common/UnicodeText.hpp"

namespace corvane {

namespace {

constexpr std::string_view kTwoBullets = "\u2022\u2022";
constexpr std::string_view kStoredPassword = "stored-password";

std::string_view trimmed(std::string_view text) {
    return trimmingWhitespaceAtEnds(text);
}

using C = SettingsWorkingCopy;

struct Field {
    void (*copy)(C& to, const C& from);
    bool (*equals)(const C& a, const C& b);
    const char* label;
};

template <auto Member>
constexpr Field field(const char* label) {
    return {[](C& to, const C& from) { to.*Member = from.*Member; },
            [](const C& a, const C& b) { return a.*Member == b.*Member; }, label};
}

// Labels as the panes show them, so that a question names what the user sees.
constexpr std::array<Field, C::fieldCount> kFields{
    field<&C::summaryEnabled>("Automatic summary"),
    field<&C::summarySpeakerContext>("Speaker context"),
    field<&C::summaryProviderEntries>("Providers"),
    field<&C::summaryProviderAPIKeys>("API key"),
    field<&C::localApiKey>("Local API key"),
    field<&C::localHTTPAPIEnabled>("Local HTTP API"),
    field<&C::localHTTPAPIPort>("Base URL"),
    field<&C::automationSourceSettings>("Window Observer"),
    field<&C::calDAVEnabled>("CalDAV calendar"),
    field<&C::calDAVCalendarID>("Calendar"),
    field<&C::caldavURL>("CalDAV URL"),
    field<&C::caldavUsername>("Username"),
    field<&C::caldavPassword>("CalDAV password"),
    field<&C::calendarAutopilotEnabled>("Enable autopilot for scheduled calls"),
    field<&C::calendarAutopilotFilter>("Record events"),
    field<&C::calendarAutopilotStartLeadSec>("Start before"),
    field<&C::calendarAutopilotStopGraceSec>("Stop after"),
    field<&C::calendarAutopilotPreEndNotificationSec>("Calendar Autopilot Settings"),
    field<&C::calendarAutopilotMuteMicrophone>("Do not record microphone audio on auto-start"),
    field<&C::calendarAutopilotParticipantCountMode>("Calendar Autopilot Settings"),
    field<&C::calendarAutopilotParticipantCount>("Calendar Autopilot Settings"),
    field<&C::calendarAutopilotPollIntervalSec>("Check every"),
    field<&C::languageSelection>("Language"),
    field<&C::launchAtLogin>("Launch at login"),
    field<&C::hideDockIcon>("Disable taskbar entry"),
    field<&C::showNotifications>("Enable notifications"),
    field<&C::disableSummaryFooter>("Disable Recorded with footer in summaries"),
    field<&C::fluidAudioSTTThreshold>("Speaker Sensitivity"),
    field<&C::fluidAudioSTTSpeakersMode>("Speakers"),
    field<&C::fluidAudioSTTSpeakersCount>("Speakers"),
    field<&C::microphoneVoiceProcessingEnabled>("Microphone voice processing"),
};

}  // namespace

void SettingsWorkingCopy::copyField(std::size_t field, SettingsWorkingCopy& to,
                                    const SettingsWorkingCopy& from) {
    kFields.at(field).copy(to, from);
}

bool SettingsWorkingCopy::fieldEquals(std::size_t field, const SettingsWorkingCopy& a,
                                      const SettingsWorkingCopy& b) {
    return kFields.at(field).equals(a, b);
}

const char* SettingsWorkingCopy::fieldLabel(std::size_t field) {
    return kFields.at(field).label;
}

bool SettingsWorkingCopy::isMaskedPassword(std::string_view password) {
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
