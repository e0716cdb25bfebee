/*
 * Walks through the CalDAV settings and stops at the first failure: the switch, then the text
 * fields and the password reference, then the password itself. A blank field and a missing
 * password end in the same message, taken once from the calendar's own configuration error.
 */
#include "automation/CalDAVDiagnostics.hpp"

#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

CalDAVDiagnostics::CalDAVDiagnostics(std::shared_ptr<SecretStoreProtocol> keychainStore)
    : keychainStore_(std::move(keychainStore)) {}

AutomationDiagnosticResult CalDAVDiagnostics::diagnose(const AutomationSourceConfiguration&,
                                                       const AppSettings& settings) const {
    using Status = AutomationDiagnosticResult::Status;
    const auto calDAV = calDAVSettings(settings.automation);
    if (!calDAV.enabled) return {Status::failure, "CalDAV calendar is disabled."};
    const auto missing =
        AutomationDiagnosticResult{Status::failure, CalendarSyncError::missingConfiguration().what()};
    // A url of only spaces trims to empty and counts as missing. The reference is tested here too,
    // so the dereference below has a value.
    if (Unicode::trimWhitespace(calDAV.config.url).empty() ||
        Unicode::trimWhitespace(calDAV.config.username).empty() ||
        Unicode::trimWhitespace(calDAV.name).empty() || !calDAV.passwordKeychainRef)
        return missing;
    std::optional<std::string> password;
    try {
        // Without a store the password stays unset and ends in the same result as an empty one.
        if (keychainStore_) password = keychainStore_->load(*calDAV.passwordKeychainRef);
    } catch (const std::exception&) {
        // An unreadable store counts as a missing password.
    }
    if (!password || password->empty()) return missing;
    return {Status::success, "CalDAV source is configured."};
}

}  // namespace corvane
