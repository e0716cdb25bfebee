// The dashboard's calendar actions: the derived values of the calendar settings, the
// connection check and discovery, and the autopilot switch.
#include <functional>

#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/localization/Localized.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

namespace {

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// Only the first "%d" is replaced, and a text without one comes back unchanged. With a count of 3,
// "Found calendars: %d. Select one below." becomes "Found calendars: 3. Select one below."
std::string replacingCount(std::string text, std::int64_t count) {
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

// The typed password, or the stored one when the field is empty or shows the mask.
std::optional<std::string> currentCalDAVPassword(const DashboardDependencies& dependencies,
                                                 const std::string& typedPassword) {
    const std::string typed = trimmed(typedPassword);
    // The mask stands for a password that is already stored, so it must not be sent as if it had
    // been typed. Both it and a blank field fall through to the keychain lookup below.
    if (!typed.empty() && !SettingsWorkingCopy::isMaskedPassword(typed)) return typed;
    const AppSettings settings = dependencies.appSettingsStore->load(*dependencies.loggingService);
    const auto reference = calDAVSettings(settings.automation).passwordKeychainRef;
    // Without a stored reference there is nothing to look up; the calendar service is then called
    // with an empty optional instead of a password.
    if (!reference) return std::nullopt;
    return dependencies.keychainStore->load(*reference);
}

}  // namespace

// Verification is a comparison, not a flag: the signature kept by the last successful
// loadCalendars() must equal that of the fields as they stand. An edit that changes the signature
// therefore withdraws it without any reset, and restoring the old values brings it back. The
// middle test guards the dereference after it.
bool DashboardViewModel::calendarConnectionVerified() const {
    return settingsCopy_.calendarConnectionFieldsReady() && verifiedCalendarConnectionSignature_ &&
           *verifiedCalendarConnectionSignature_ == settingsCopy_.calendarConnectionSignature();
}

// Reports the first unmet step in the order the user has to take them: fields, connection,
// calendar. An empty result means that nothing is missing, which is also the answer while CalDAV
// is switched off, whatever the fields hold.
std::optional<std::string> DashboardViewModel::calendarSetupMessage() const {
    if (!settingsCopy_.calDAVEnabled) return std::nullopt;
    if (!settingsCopy_.calendarConnectionFieldsReady())
        return localized("Enter CalDAV URL, username, and password first.");
    if (!calendarConnectionVerified()) return localized("Check CalDAV connection before saving.");
    if (!settingsCopy_.calendarSelectionReady()) return localized("Select a calendar before saving.");
    return std::nullopt;
}

void DashboardViewModel::testCalendarSettings() {
    // One check at a time: a second request is dropped, not queued, until the continuation below
    // clears the flag.
    if (isTestingCalendarSettings_) return;
    isTestingCalendarSettings_ = true;
    calendarSettingsMessage_.reset();
    calendarSettingsMessageIsError_ = false;
    emit settingsCopyChanged();
    // The worker gets copies of the dependencies and fields instead of `this`, so edits made in
    // the pane meanwhile neither race with it nor change what is being checked.
    const auto dependencies = dependencies_;
    const std::string url = settingsCopy_.caldavURL;
    const std::string username = settingsCopy_.caldavUsername;
    const std::string typedPassword = settingsCopy_.caldavPassword;
    const std::string calendarID = trimmed(settingsCopy_.calDAVCalendarID);
    dashboard::runAttempt<std::size_t>([dependencies, url, username, typedPassword, calendarID] {
        // The password is resolved inside the attempt because it may load the settings and read
        // the keychain, and a failure there then arrives as result.error like a failed connection.
        const auto password = currentCalDAVPassword(*dependencies, typedPassword);
        return dependencies->calendarService->testConnection(url, username, password, calendarID);
    }).then(this, [this](const dashboard::Attempt<std::size_t>& result) {
        isTestingCalendarSettings_ = false;
        if (result.value) {
            const auto count = static_cast<std::int64_t>(*result.value);
            log("CalDAV settings check succeeded. Events in the next 24 hours: " + std::to_string(count) +
                    ".",
                LoggingService::LogLevel::info, "Settings");
            calendarSettingsMessage_ = replacingCount(
                localized("Calendar settings are valid. Events in the next 24 hours: %d."), count);
            calendarSettingsMessageIsError_ = false;
        } else {
            // The log gets the general error description, while the pane shows the localized
            // CalDAV wording of the same error.
            const std::string description = errorDescription(result.error);
            log("CalDAV settings check failed: " + description, LoggingService::LogLevel::warn, "Settings");
            calendarSettingsMessage_ = localizedCalDAVErrorDescription(result.error);
            calendarSettingsMessageIsError_ = true;
        }
        emit settingsCopyChanged();
    });
}

// Discovers the calendars of the account in the fields. Unlike testCalendarSettings(), it refuses
// incomplete fields before starting any work, and its outcome decides
// calendarConnectionVerified(): success records the connection signature, failure clears it
// together with the list.
void DashboardViewModel::loadCalendars() {
    if (isLoadingCalendars_) return;
    if (!settingsCopy_.calendarConnectionFieldsReady()) {
        calendarSettingsMessage_ = localized("Enter CalDAV URL, username, and password first.");
        calendarSettingsMessageIsError_ = true;
        emit settingsCopyChanged();
        return;
    }
    isLoadingCalendars_ = true;
    calendarSettingsMessage_.reset();
    calendarSettingsMessageIsError_ = false;
    emit settingsCopyChanged();
    const auto dependencies = dependencies_;
    const std::string url = settingsCopy_.caldavURL;
    const std::string username = settingsCopy_.caldavUsername;
    const std::string typedPassword = settingsCopy_.caldavPassword;
    dashboard::runAttempt<std::vector<CalendarInfo>>([dependencies, url, username, typedPassword] {
        const auto password = currentCalDAVPassword(*dependencies, typedPassword);
        return dependencies->calendarService->discoverCalendars(url, username, password);
    }).then(this, [this](const dashboard::Attempt<std::vector<CalendarInfo>>& result) {
        isLoadingCalendars_ = false;
        if (result.value) {
            const auto& calendars = *result.value;
            const auto count = static_cast<std::int64_t>(calendars.size());
            log("Loaded " + std::to_string(count) + " CalDAV calendars from settings.",
                LoggingService::LogLevel::info, "Settings");
            discoveredCalendars_ = calendars;
            verifiedCalendarConnectionSignature_ = settingsCopy_.calendarConnectionSignature();
            // A chosen calendar survives only if the account lists it. With "work" selected and
            // only "home" and "team" found, the selection is cleared and the user has to pick
            // again; a blank ID is left as it is.
            const bool listed = std::ranges::find(calendars, settingsCopy_.calDAVCalendarID,
                                                  &CalendarInfo::id) != calendars.end();
            if (!trimmed(settingsCopy_.calDAVCalendarID).empty() && !listed)
                settingsCopy_.calDAVCalendarID.clear();
            calendarSettingsMessage_ =
                replacingCount(localized("Found calendars: %d. Select one below."), count);
            calendarSettingsMessageIsError_ = false;
        } else {
            const std::string description = errorDescription(result.error);
            log("Failed to load CalDAV calendars: " + description, LoggingService::LogLevel::warn,
                "Settings");
            // Calendars from an earlier success are dropped too, so that the list never outlives
            // the verification it came with.
            discoveredCalendars_.clear();
            verifiedCalendarConnectionSignature_.reset();
            calendarSettingsMessage_ = localizedCalDAVErrorDescription(result.error);
            calendarSettingsMessageIsError_ = true;
        }
        emit settingsCopyChanged();
    });
}

// Changes the working copy only; nothing is written to the settings store here.
void DashboardViewModel::selectCalendar(const CalendarInfo& calendar) {
    settingsCopy_.calDAVCalendarID = calendar.id;
    calendarSettingsMessage_ = localized("Calendar ID selected: %@", calendar.id);
    calendarSettingsMessageIsError_ = false;
    emit settingsCopyChanged();
}

// Flips the stored switch directly, independent of the working copy and its unsaved edits. The
// worker loads, flips and saves within one task, and the continuation then brings the working copy
// and the saved baseline into line with the value written.
void DashboardViewModel::toggleAutopilotEnabled() {
    const auto dependencies = dependencies_;
    // Counted rather than flagged because switches can queue up: after two quick clicks the count
    // is 2, and a waiting save starts only when the second one has finished.
    ++pendingAutopilotSwitches_;
    // One lane for every settings write: a second use flips what the first one saved.
    dashboard::runAttempt<bool>(
        [dependencies] {
            AppSettings settings =
                dependencies->appSettingsStore->loadForChange(*dependencies->loggingService);
            AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
            autopilot.enabled = !autopilot.enabled;
            setCalendarAutopilotSettings(settings.automation, autopilot);
            dependencies->appSettingsStore->save(settings);
            // The value that was saved is returned, so the dashboard shows what the store holds
            // and not a guess made from the old display.
            return autopilot.enabled;
        },
        settingsWriteLane_.get())
        .then(this, [this](const dashboard::Attempt<bool>& result) {
            --pendingAutopilotSwitches_;
            // A save asked for meanwhile takes its snapshot now, with the switch as stored.
            const bool startWaitingSave = saveWaitsForAutopilotSwitch_ && pendingAutopilotSwitches_ == 0;
            if (!result.value) {
                saveMessage_ = errorDescription(result.error);
                saveMessageIsError_ = true;
                emit saveStateChanged();
                // A failed switch still releases the waiting save; otherwise that save would stay
                // pending with nothing left to start it.
                if (startWaitingSave) startSave();
                return;
            }
            const bool enabled = *result.value;
            log(enabled ? "Autopilot enabled from Dashboard." : "Autopilot disabled from Dashboard.",
                LoggingService::LogLevel::info, "Autopilot");
            // Must precede startSave() below, whose snapshot would otherwise carry the old switch
            // and write it back.
            settingsCopy_.calendarAutopilotEnabled = enabled;
            // The switch is saved: it moves the saved baseline too, and only that field of it.
            if (!savedSignatureParts_.empty()) {
                // Other edited fields keep differing from the baseline and so still count as
                // unsaved. An empty baseline is left empty, since there is nothing to move.
                auto parts = savedSignatureParts_;
                parts[13] = settingsSignatureParts(settingsCopy_)[13];
                setSavedBaseline(std::move(parts));
            }
            saveMessage_ = enabled ? localized("Autopilot enabled.") : localized("Autopilot disabled.");
            saveMessageIsError_ = false;
            emit settingsCopyChanged();
            emit saveStateChanged();
            refresh();
            if (startWaitingSave) startSave();
        });
}

}  // namespace corvane
